-- Pricing: the tender estimate and its per-bill markups, the productivity library,
-- rate analyses and their lines, quotation packages with suppliers, lines and
-- prices, and the rate library.

CREATE TABLE tenders (
  project_id      INTEGER PRIMARY KEY REFERENCES projects (id) ON DELETE CASCADE,
  overheads_pct_s INTEGER NOT NULL DEFAULT 0,
  risk_pct_s      INTEGER NOT NULL DEFAULT 0,
  profit_pct_s    INTEGER NOT NULL DEFAULT 0,
  notes           TEXT NOT NULL DEFAULT '',
  updated_at      TEXT NOT NULL DEFAULT ''
) STRICT;

CREATE TABLE tender_markups (
  project_id      INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  bill_id         INTEGER NOT NULL REFERENCES bills (id),
  overheads_pct_s INTEGER,
  risk_pct_s      INTEGER,
  profit_pct_s    INTEGER,
  PRIMARY KEY (project_id, bill_id)
) STRICT;

CREATE TABLE productivity_library (
  id         INTEGER PRIMARY KEY,
  uuid       TEXT NOT NULL UNIQUE,
  activity   TEXT NOT NULL,
  unit       TEXT NOT NULL DEFAULT '',
  resource   TEXT NOT NULL DEFAULT '',
  output_s   INTEGER NOT NULL DEFAULT 0,
  per        TEXT NOT NULL DEFAULT 'day',
  notes      TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
) STRICT;

CREATE TABLE rate_analyses (
  id           INTEGER PRIMARY KEY,
  uuid         TEXT NOT NULL UNIQUE,
  project_id   INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  item_id      INTEGER NOT NULL REFERENCES boq_items (id),
  version      INTEGER NOT NULL DEFAULT 1,
  title        TEXT NOT NULL DEFAULT '',
  markup_pct_s INTEGER NOT NULL DEFAULT 0,
  notes        TEXT NOT NULL DEFAULT '',
  adopted_at   TEXT,
  created_by   INTEGER REFERENCES users (id),
  created_at   TEXT NOT NULL,
  updated_at   TEXT NOT NULL,
  deleted_at   TEXT
) STRICT;

CREATE INDEX rate_analyses_item ON rate_analyses (item_id);

CREATE TABLE rate_analysis_lines (
  id             INTEGER PRIMARY KEY,
  analysis_id    INTEGER NOT NULL REFERENCES rate_analyses (id) ON DELETE CASCADE,
  kind           TEXT NOT NULL CHECK (kind IN ('labour', 'plant', 'material', 'subcontract')),
  description    TEXT NOT NULL DEFAULT '',
  unit           TEXT NOT NULL DEFAULT '',
  qty_s          INTEGER NOT NULL DEFAULT 0,
  rate_s         INTEGER NOT NULL DEFAULT 0,
  productivity_s INTEGER,
  waste_pct_s    INTEGER,
  sort           INTEGER NOT NULL DEFAULT 0
) STRICT;

CREATE INDEX rate_analysis_lines_analysis ON rate_analysis_lines (analysis_id);

CREATE TABLE quote_packages (
  id          INTEGER PRIMARY KEY,
  uuid        TEXT NOT NULL UNIQUE,
  project_id  INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  name        TEXT NOT NULL,
  notes       TEXT NOT NULL DEFAULT '',
  status      TEXT NOT NULL DEFAULT 'open' CHECK (status IN ('open', 'awarded', 'closed')),
  recommended INTEGER,
  created_at  TEXT NOT NULL,
  updated_at  TEXT NOT NULL,
  deleted_at  TEXT
) STRICT;

CREATE INDEX quote_packages_project ON quote_packages (project_id);

CREATE TABLE quote_suppliers (
  id               INTEGER PRIMARY KEY,
  package_id       INTEGER NOT NULL REFERENCES quote_packages (id) ON DELETE CASCADE,
  name             TEXT NOT NULL,
  subcontractor_id INTEGER REFERENCES subcontractors (id),
  discount_pct_s   INTEGER NOT NULL DEFAULT 0,
  notes            TEXT NOT NULL DEFAULT '',
  sort             INTEGER NOT NULL DEFAULT 0,
  deleted_at       TEXT
) STRICT;

CREATE TABLE quote_lines (
  id          INTEGER PRIMARY KEY,
  package_id  INTEGER NOT NULL REFERENCES quote_packages (id) ON DELETE CASCADE,
  item_id     INTEGER REFERENCES boq_items (id),
  description TEXT NOT NULL DEFAULT '',
  unit        TEXT NOT NULL DEFAULT '',
  qty_s       INTEGER NOT NULL DEFAULT 0,
  sort        INTEGER NOT NULL DEFAULT 0,
  deleted_at  TEXT
) STRICT;

CREATE TABLE quote_prices (
  line_id     INTEGER NOT NULL REFERENCES quote_lines (id) ON DELETE CASCADE,
  supplier_id INTEGER NOT NULL REFERENCES quote_suppliers (id) ON DELETE CASCADE,
  rate_s      INTEGER,
  PRIMARY KEY (line_id, supplier_id)
) STRICT;

CREATE TABLE rate_library (
  id          INTEGER PRIMARY KEY,
  uuid        TEXT NOT NULL UNIQUE,
  code        TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL,
  unit        TEXT NOT NULL DEFAULT '',
  rate_s      INTEGER NOT NULL DEFAULT 0,
  currency    TEXT NOT NULL DEFAULT '',
  source      TEXT NOT NULL DEFAULT '',
  date        TEXT,
  tags        TEXT NOT NULL DEFAULT '',
  created_at  TEXT NOT NULL,
  updated_at  TEXT NOT NULL,
  deleted_at  TEXT
) STRICT;
