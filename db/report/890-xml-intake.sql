-- Reference tables and columns of the intake of XML registers.

-- Federal outcome codes (V012) and the report system's own outcome code of each, by period.
create table ISHOD_FED (
  IDIZ        integer not null,
  OLD_ID      smallint,
  DATEBEG     date,
  DATEEND     date
);
create index ISHOD_FED_IDIZ on ISHOD_FED (IDIZ);

-- Federal result codes (V009) and the report system's own result code of each, by period.
create table RESULT_FED (
  IDRMP       integer not null,
  OLD_RESULT  smallint,
  DATEBEG     date,
  DATEEND     date
);
create index RESULT_FED_IDRMP on RESULT_FED (IDRMP);

-- Federal bed profiles (V020) and the report system's bed type (LST_KOIKI.TIP) of each.
create table PROFIL_BED (
  BED_ID      integer not null,
  OLD_BED     integer
);
create index PROFIL_BED_ID on PROFIL_BED (BED_ID);

-- The patient's place of birth and the marks of unreliable personal data from the register.
alter table STACION add MR varchar(100);
alter table STACION add DOST varchar(20);
