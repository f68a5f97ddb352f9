-- Average paid bed days per stage by main diagnosis, one numbered reference book per
-- calculation of a month. LAST = 1 marks the current calculation; a superseded one keeps NULL.
create table MID_KD_FOR_MKB (
  MKB       varchar(7),
  KOLVO     integer,
  MID_KD    numeric(9,2),
  DATEBEG   timestamp,
  DATEEND   timestamp,
  KOD       integer,
  LAST      smallint
);
create index MID_KD_FOR_MKB_PERIOD on MID_KD_FOR_MKB (DATEBEG, DATEEND);
