-- Reference rows of the economists' volume and plan reports.

-- The rows of annex 1 of form Ф-62 in their order ID: the territory of insurance O_TERR
-- (compared with STACION.POL_OBL) and its name; Z = 1 marks a heading row that totals the
-- rows below it up to the next heading row (a heading without OKATO is printed in bold).
create table TERR_F62 (
  ID          integer not null primary key,
  OKATO       varchar(11),
  O_TERR      varchar(5),
  NAME        varchar(250),
  Z           smallint
);

-- The hospital rows of the territorial programme realisation report, in the order NUM.
create table SORT_LPU_TPGG (
  NUM         integer not null primary key,
  LPU_NAME    varchar(250),
  LPU_ID      integer
);

-- Validity of the staged clinical-statistical groups of 2015 (KSG15 the group of STAGE_KSG.KSG)
-- and of the groups from 2016 by service.
create table KSG15 (
  KSG15       smallint not null,
  USLUG       varchar(20),
  DATEBEG     date,
  DATEEND     date
);
create index KSG15_KSG on KSG15 (KSG15, USLUG);

create table KSG16_GROUP (
  KSG_ID      smallint not null,
  USLUG       varchar(20),
  DBEG        date,
  DEND        date
);
create index KSG16_GROUP_KSG on KSG16_GROUP (KSG_ID, USLUG);

-- The group of a high-tech method, by which the high-tech summary counts.
alter table SPR_VMP add GRP smallint;

-- Settlement kind of an address as form Ф-62 counts it (1 town, 0 village) and whether the
-- entry is current (0 or empty: current), read where a case carries no settlement kind.
alter table KLADR add G_S smallint;
alter table KLADR add AKTUAL smallint;
