-- Every BOQ view reads which items of the project point to a resource; most
-- point to none. Without this index each view read all of the project's rows.

CREATE INDEX boq_items_resource ON boq_items (project_id, deleted_at, resource_id) WHERE resource_id IS NOT NULL;
