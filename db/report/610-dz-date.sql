-- The date that stands for the discharge of a deceased patient is a date like the others:
-- the intake's period test and the pricing read it as one.
alter table STACION drop DZ;
alter table STACION add DZ date;
