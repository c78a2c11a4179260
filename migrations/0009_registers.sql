-- Commercial registers, their per-project settings, notice templates (with the
-- built-in ones) and contractual notices.

CREATE TABLE register_rows (
  id         INTEGER PRIMARY KEY,
  uuid       TEXT NOT NULL UNIQUE,
  project_id INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  register   TEXT NOT NULL
             CHECK (register IN ('risk', 'claims', 'bonds', 'tenders', 'clarifications', 'dayworks',
                                 'contra', 'commitments', 'priceadj')),
  ref        TEXT NOT NULL,
  data       TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(data)),
  status     TEXT NOT NULL DEFAULT '',
  date       TEXT,
  sort       INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
) STRICT;

CREATE INDEX register_rows_project ON register_rows (project_id, register);

CREATE TABLE register_settings (
  project_id INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  register   TEXT NOT NULL,
  settings   TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(settings)),
  PRIMARY KEY (project_id, register)
) STRICT;

CREATE TABLE notice_templates (
  id         INTEGER PRIMARY KEY,
  uuid       TEXT NOT NULL UNIQUE,
  form       TEXT NOT NULL,
  clause     TEXT NOT NULL DEFAULT '',
  type       TEXT NOT NULL,
  title      TEXT NOT NULL,
  body       TEXT NOT NULL,
  days       INTEGER NOT NULL DEFAULT 28,
  builtin    INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
) STRICT;

CREATE TABLE notices (
  id          INTEGER PRIMARY KEY,
  uuid        TEXT NOT NULL UNIQUE,
  project_id  INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  no          TEXT NOT NULL,
  template_id INTEGER REFERENCES notice_templates (id),
  type        TEXT NOT NULL DEFAULT '',
  clause      TEXT NOT NULL DEFAULT '',
  date        TEXT,
  event_date  TEXT,
  days        INTEGER NOT NULL DEFAULT 28,
  recipient   TEXT NOT NULL DEFAULT '',
  subject     TEXT NOT NULL DEFAULT '',
  status      TEXT NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'sent', 'acknowledged', 'closed')),
  body        TEXT NOT NULL DEFAULT '',
  claim_id    INTEGER REFERENCES register_rows (id),
  created_at  TEXT NOT NULL,
  updated_at  TEXT NOT NULL,
  deleted_at  TEXT
) STRICT;

CREATE INDEX notices_project ON notices (project_id);
CREATE UNIQUE INDEX notices_no ON notices (project_id, no) WHERE deleted_at IS NULL;

-- Built-in templates. Each body is a letter: lines separated by line feeds,
-- a blank line between blocks, placeholders in double braces.
INSERT INTO notice_templates (uuid, form, clause, type, title, body, days, builtin, created_at, updated_at) VALUES
('01TPL0000000000000000000A1', 'International conditions of contract (1999)', '20.1', 'claim',
 'Notice of claim',
'{{date}}

To: {{to}}
Project: {{project}}
Our ref.: {{ref}}

Subject: {{subject}}

Dear Sir,

In accordance with Sub-Clause {{clause}} of the Conditions of Contract, we hereby give notice of a claim arising from the event or circumstance of which we became aware on {{event_date}}.

{{details}}

We reserve our right to additional payment and to an extension of the Time for Completion. A fully detailed claim will follow within the period stated in the Contract. Contemporary records are being kept.

Yours faithfully,

{{sender}}',
 28, 1, '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z'),
('01TPL0000000000000000000A2', 'International conditions of contract (1999)', '8.4', 'delay',
 'Notice of delay and extension of time',
'{{date}}

To: {{to}}
Project: {{project}}
Our ref.: {{ref}}

Subject: {{subject}}

Dear Sir,

Pursuant to Sub-Clauses 8.4 and 20.1 of the Conditions of Contract, we hereby give notice that completion is or will be delayed by the cause set out below, which started on {{event_date}}.

{{details}}

We consider that we are entitled to an extension of the Time for Completion. Full particulars will follow.

Yours faithfully,

{{sender}}',
 28, 1, '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z'),
('01TPL0000000000000000000A3', 'International conditions of contract (1999)', '16.1', 'payment',
 'Notice of late payment and intention to suspend',
'{{date}}

To: {{to}}
Project: {{project}}
Our ref.: {{ref}}

Subject: {{subject}}

Dear Sir,

The amount certified in {{certificate}} was due for payment on {{event_date}} and remains unpaid. In accordance with Sub-Clause 16.1 of the Conditions of Contract, we hereby give not less than 21 days'' notice of our intention to suspend work, or to reduce the rate of work, unless and until payment is received. We also claim financing charges under Sub-Clause 14.8.

Yours faithfully,

{{sender}}',
 21, 1, '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z'),
('01TPL0000000000000000000A4', 'International conditions of contract (1999)', '13.3', 'variation',
 'Notice of instruction constituting a variation',
'{{date}}

To: {{to}}
Project: {{project}}
Our ref.: {{ref}}

Subject: {{subject}}

Dear Sir,

We refer to the instruction received on {{event_date}}. We consider that this instruction constitutes a Variation under Clause 13 of the Conditions of Contract. Our proposal for its valuation will follow.

{{details}}

Yours faithfully,

{{sender}}',
 28, 1, '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z'),
('01TPL0000000000000000000B1', 'International conditions of contract (2017)', '20.2.1', 'claim',
 'Notice of claim',
'{{date}}

To: {{to}}
Project: {{project}}
Our ref.: {{ref}}

Subject: {{subject}}

Dear Sir,

In accordance with Sub-Clause {{clause}} of the Conditions of Contract, we hereby give Notice of Claim in respect of the event or circumstance of which we became aware, or should have become aware, on {{event_date}}.

{{details}}

A fully detailed Claim will follow within the period stated in Sub-Clause 20.2.4.

Yours faithfully,

{{sender}}',
 28, 1, '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z'),
('01TPL0000000000000000000B2', 'International conditions of contract (2017)', '8.5', 'delay',
 'Notice of delay and extension of time',
'{{date}}

To: {{to}}
Project: {{project}}
Our ref.: {{ref}}

Subject: {{subject}}

Dear Sir,

In accordance with Sub-Clauses 8.5 and 20.2 of the Conditions of Contract, we hereby give notice that completion is or will be delayed by the cause set out below, which arose on {{event_date}}.

{{details}}

We consider that we are entitled to an extension of the Time for Completion. The fully detailed Claim will follow.

Yours faithfully,

{{sender}}',
 28, 1, '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z'),
('01TPL0000000000000000000B3', 'International conditions of contract (2017)', '21.4.1', 'dispute',
 'Notice of dissatisfaction',
'{{date}}

To: {{to}}
Project: {{project}}
Our ref.: {{ref}}

Subject: {{subject}}

Dear Sir,

We refer to the determination dated {{event_date}}. We hereby give Notice of Dissatisfaction with that determination, for the reasons that follow.

{{details}}

Yours faithfully,

{{sender}}',
 28, 1, '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z'),
('01TPL0000000000000000000C1', 'General', '', 'early_warning',
 'Early warning',
'{{date}}

To: {{to}}
Project: {{project}}
Our ref.: {{ref}}

Subject: {{subject}}

Dear Sir,

We give early warning of the following matter, identified on {{event_date}}, which could increase the contract price, delay completion or impair the performance of the works.

{{details}}

We propose a meeting to consider how its effect can be avoided or reduced.

Yours faithfully,

{{sender}}',
 0, 1, '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z');
