-- Seed of a new workspace. Runs once, inside the migration transaction, right
-- after 0002_core.sql and before 0003: the seven system roles with their access
-- per window, workspace row 1 and the root of the EPS tree.
--
-- It stays as the first workspaces had it: a window added later carries its
-- roles' access in its row of the module catalogue (auth/module_catalogue.cpp),
-- which every workspace is given when it next opens.
--
-- Bound by the caller: :now (RFC 3339 time taken once at the start of the seed),
-- :workspace_uuid and :eps_uuid (two fresh ULIDs).

INSERT INTO roles (id, key, name, is_system, sort) VALUES
  (1, 'admin', 'Administrator (all modules)', 1, 0),
  (2, 'estimator', 'Estimator (pre-contract)', 1, 1),
  (3, 'commercial', 'Commercial / contracts manager', 1, 2),
  (4, 'payment', 'Payment QS (interim payments)', 1, 3),
  (5, 'subcon', 'Subcontract QS', 1, 4),
  (6, 'cost', 'Cost controller', 1, 5),
  (7, 'site', 'Site engineer (progress only)', 1, 6);

-- admin: 41 write, 0 read
INSERT INTO role_modules (role_id, module, access) VALUES
  (1, 'projects', 'write'),
  (1, 'project_from_documents', 'write'),
  (1, 'takeover', 'write'),
  (1, 'codes', 'write'),
  (1, 'tender', 'write'),
  (1, 'rate_analysis', 'write'),
  (1, 'quotations', 'write'),
  (1, 'boq_pricing', 'write'),
  (1, 'boq', 'write'),
  (1, 'bills', 'write'),
  (1, 'time_distribution', 'write'),
  (1, 'cash_flow', 'write'),
  (1, 'open_projects', 'write'),
  (1, 'measurement', 'write'),
  (1, 'attendance', 'write'),
  (1, 'expenses', 'write'),
  (1, 'valuation_basis', 'write'),
  (1, 'ipc_calendar', 'write'),
  (1, 'qs_calendar', 'write'),
  (1, 'payment_applications', 'write'),
  (1, 'milestone_payments', 'write'),
  (1, 'engineering_bill', 'write'),
  (1, 'ps_sums', 'write'),
  (1, 'payment_log', 'write'),
  (1, 'subcontractors', 'write'),
  (1, 'variations', 'write'),
  (1, 'notices', 'write'),
  (1, 'registers', 'write'),
  (1, 'dashboard', 'write'),
  (1, 'cvr', 'write'),
  (1, 'health_check', 'write'),
  (1, 'commercial_audit', 'write'),
  (1, 'curves', 'write'),
  (1, 'cost_report', 'write'),
  (1, 'thresholds', 'write'),
  (1, 'reports', 'write'),
  (1, 'ask_ai', 'write'),
  (1, 'users', 'write'),
  (1, 'role_checklist', 'write'),
  (1, 'user_guide', 'write'),
  (1, 'schedule_import', 'write');

-- estimator: 12 write, 2 read
INSERT INTO role_modules (role_id, module, access) VALUES
  (2, 'projects', 'write'),
  (2, 'project_from_documents', 'write'),
  (2, 'takeover', 'write'),
  (2, 'codes', 'write'),
  (2, 'tender', 'write'),
  (2, 'rate_analysis', 'write'),
  (2, 'quotations', 'write'),
  (2, 'boq_pricing', 'write'),
  (2, 'boq', 'write'),
  (2, 'bills', 'write'),
  (2, 'reports', 'write'),
  (2, 'ask_ai', 'write'),
  (2, 'role_checklist', 'read'),
  (2, 'user_guide', 'read');

-- commercial: 40 write, 0 read
INSERT INTO role_modules (role_id, module, access) VALUES
  (3, 'projects', 'write'),
  (3, 'project_from_documents', 'write'),
  (3, 'takeover', 'write'),
  (3, 'codes', 'write'),
  (3, 'tender', 'write'),
  (3, 'rate_analysis', 'write'),
  (3, 'quotations', 'write'),
  (3, 'boq_pricing', 'write'),
  (3, 'boq', 'write'),
  (3, 'bills', 'write'),
  (3, 'time_distribution', 'write'),
  (3, 'cash_flow', 'write'),
  (3, 'open_projects', 'write'),
  (3, 'measurement', 'write'),
  (3, 'attendance', 'write'),
  (3, 'expenses', 'write'),
  (3, 'valuation_basis', 'write'),
  (3, 'ipc_calendar', 'write'),
  (3, 'qs_calendar', 'write'),
  (3, 'payment_applications', 'write'),
  (3, 'milestone_payments', 'write'),
  (3, 'engineering_bill', 'write'),
  (3, 'ps_sums', 'write'),
  (3, 'payment_log', 'write'),
  (3, 'subcontractors', 'write'),
  (3, 'variations', 'write'),
  (3, 'notices', 'write'),
  (3, 'registers', 'write'),
  (3, 'dashboard', 'write'),
  (3, 'cvr', 'write'),
  (3, 'health_check', 'write'),
  (3, 'commercial_audit', 'write'),
  (3, 'curves', 'write'),
  (3, 'cost_report', 'write'),
  (3, 'thresholds', 'write'),
  (3, 'reports', 'write'),
  (3, 'ask_ai', 'write'),
  (3, 'role_checklist', 'write'),
  (3, 'user_guide', 'write'),
  (3, 'schedule_import', 'write');

-- payment: 17 write, 3 read
INSERT INTO role_modules (role_id, module, access) VALUES
  (4, 'projects', 'read'),
  (4, 'boq', 'write'),
  (4, 'bills', 'write'),
  (4, 'measurement', 'write'),
  (4, 'attendance', 'write'),
  (4, 'expenses', 'write'),
  (4, 'valuation_basis', 'write'),
  (4, 'ipc_calendar', 'write'),
  (4, 'qs_calendar', 'write'),
  (4, 'payment_applications', 'write'),
  (4, 'milestone_payments', 'write'),
  (4, 'engineering_bill', 'write'),
  (4, 'ps_sums', 'write'),
  (4, 'payment_log', 'write'),
  (4, 'subcontractors', 'write'),
  (4, 'variations', 'write'),
  (4, 'dashboard', 'write'),
  (4, 'reports', 'write'),
  (4, 'role_checklist', 'read'),
  (4, 'user_guide', 'read');

-- subcon: 3 write, 4 read
INSERT INTO role_modules (role_id, module, access) VALUES
  (5, 'projects', 'read'),
  (5, 'measurement', 'write'),
  (5, 'payment_applications', 'read'),
  (5, 'subcontractors', 'write'),
  (5, 'reports', 'write'),
  (5, 'role_checklist', 'read'),
  (5, 'user_guide', 'read');

-- cost: 7 write, 3 read
INSERT INTO role_modules (role_id, module, access) VALUES
  (6, 'projects', 'read'),
  (6, 'boq', 'write'),
  (6, 'expenses', 'write'),
  (6, 'dashboard', 'write'),
  (6, 'cvr', 'write'),
  (6, 'curves', 'write'),
  (6, 'cost_report', 'write'),
  (6, 'thresholds', 'write'),
  (6, 'role_checklist', 'read'),
  (6, 'user_guide', 'read');

-- site: 3 write, 3 read
INSERT INTO role_modules (role_id, module, access) VALUES
  (7, 'projects', 'read'),
  (7, 'measurement', 'write'),
  (7, 'attendance', 'write'),
  (7, 'expenses', 'write'),
  (7, 'role_checklist', 'read'),
  (7, 'user_guide', 'read');

INSERT INTO workspace (id, uuid, name, created_at, updated_at)
VALUES (1, :workspace_uuid, 'Workspace', :now, :now);

INSERT INTO eps_nodes (uuid, parent_id, name, sort, created_at, updated_at)
VALUES (:eps_uuid, NULL, 'Enterprise', 0, :now, :now);
