-- The correspondence of the medico-economic standards to the nozologies: for every ICD-10
-- code the standards valid on the date of the last rebuild whose diagnosis list covers it.
create table MES2NOZ (
  CODE        varchar(7) not null,
  MES         varchar(16) not null,
  SROK        integer,
  KURACIA     smallint
);
create index MES2NOZ_CODE on MES2NOZ (CODE, MES);
