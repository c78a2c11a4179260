-- The value to date of a provisional or prime cost sum, kept to the cent when
-- the sum is valued at an amount (its instructions, or an amount typed for it)
-- rather than at a quantity. NULL: the value is the quantity at the rate, as
-- for every other item. The quantity beside it is the amount at the rate.

ALTER TABLE period_quantities ADD COLUMN sub_value_c INTEGER;
ALTER TABLE period_quantities ADD COLUMN appr_value_c INTEGER;
