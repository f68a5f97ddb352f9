-- Federal profiles of care of the fund's bed profiles: KOD_OLD is the fund's profile code
-- (LST_KOIKI.OMS), KOD_NEW the federal profile of care (V002) that the registers and the
-- check of a stay's profile of care use.
create table FED_TO_ZARED (
  KOD_OLD integer not null,
  KOD_NEW integer not null,
  constraint PK_FED_TO_ZARED primary key (KOD_OLD, KOD_NEW)
);
