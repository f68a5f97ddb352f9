-- The address classifier: the codes of region, district, town, settlement and street of a
-- settlement's OKATO code, from which the cases get their address codes.
create table KLADR (
  OKATD     varchar(11),
  C_REG     varchar(13),
  C_RAYON   varchar(13),
  C_GOROD   varchar(13),
  C_PUNKT   varchar(13),
  C_STREET  varchar(17)
);
create index KLADR_OKATD on KLADR (OKATD);
