-- The Cost controller's CVR and curves value the payment applications, so the
-- profile reads them. Only a profile still holding exactly the levels it was
-- created with gains the read; one an administrator has changed is left as it is.

WITH seeded (module, access) AS (
  VALUES ('projects', 'read'), ('boq', 'write'), ('expenses', 'write'), ('dashboard', 'write'),
         ('cvr', 'write'), ('curves', 'write'), ('cost_report', 'write'), ('thresholds', 'write'),
         ('role_checklist', 'read'), ('user_guide', 'read')
)
INSERT INTO role_modules (role_id, module, access)
SELECT r.id, 'payment_applications', 'read' FROM roles r
WHERE r.key = 'cost' AND r.is_system = 1
  AND (SELECT count(*) FROM role_modules m WHERE m.role_id = r.id) = (SELECT count(*) FROM seeded)
  AND (SELECT count(*) FROM role_modules m JOIN seeded s ON s.module = m.module AND s.access = m.access
        WHERE m.role_id = r.id) = (SELECT count(*) FROM seeded);
