-- An item's user-defined field values by the item: its snapshot before a
-- change, its undo and the view's read of a bill find them without reading
-- every field's values.

CREATE INDEX udf_values_item ON udf_values (item_id);
