-- The intake looks every case's patient up among the stored stays (repeated and overlapping
-- stays): by surname, name, patronymic and birth date, so that the look-up does not read the
-- whole table once per case.
create index IX_STACION_PERSON on STACION (FAMILY, NAME, FATHER, DR);
