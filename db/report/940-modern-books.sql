-- Books of the modernisation programme and related schemes: federal standards with their
-- groups, the retraining supplement per hospital, the day-hospital extra tariff per bed
-- profile, the monthly participation flags, the single-channel financing costs, and the
-- clinical-statistical groups with their costs per level (read only by the program).
-- Dated rows are valid from DATEFROM (DBEG) to DATETO (DEND); a null end is open.

-- Nosological groups of the federal standards; VOZ 'В' adults, 'Д' children.
create table MESGROUP (
  ID          integer not null primary key,
  GROUP_NAME  varchar(255),
  VOZ         char(1)
);

create table FMES (
  KOD         integer not null,
  DATEFROM    date not null,
  DATETO      date,
  FFOMS_COST  numeric(15,2),
  ZARED_COST  numeric(15,2),
  MGROUP      integer,
  DIAG        varchar(30),
  KOEFF       numeric(15,4)
);
create index FMES_KOD on FMES (KOD, DATEFROM);

create table TRAINING_COST (
  ID          integer not null primary key,
  LPU         integer,
  DATEFROM    date,
  DATETO      date,
  COST        numeric(15,2)
);
create sequence GEN_TRAINING_COST_ID;

create table FEDDOP (
  PROFIL      integer,
  DATEFROM    date,
  DATETO      date,
  ADULT       numeric(15,2),
  CHILD       numeric(15,2)
);

-- Participation of a hospital in the modernisation, month by month: MODERN* round-the-clock
-- care, FEDDOP* day hospitals; no suffix insurer 2778, _KVT 2779, _PLM 2989, _INGOR patients
-- from other territories. The twelve rows of a hospital are made with the hospital.
create table AVL_MODERN (
  ID            integer not null primary key,
  LPU           integer not null,
  MONTHS        integer not null,
  MODERN        smallint default 0,
  FEDDOP        smallint default 0,
  MODERN_KVT    smallint default 0,
  FEDDOP_KVT    smallint default 0,
  MODERN_PLM    smallint default 0,
  FEDDOP_PLM    smallint default 0,
  MODERN_INGOR  smallint default 0,
  FEDDOP_INGOR  smallint default 0,
  constraint UQ_AVL_MODERN unique (LPU, MONTHS),
  constraint CK_AVL_MODERN_MONTHS check (MONTHS between 1 and 12)
);
create sequence GEN_AVL_MODERN_ID;

-- TIP_STAC 1 round-the-clock, any other a day hospital.
create table ONECH_COST (
  LPU         integer,
  TIP_STAC    integer,
  DATEFROM    date not null,
  DATETO      date,
  COST        numeric(15,2)
);
create index ONECH_COST_LPU on ONECH_COST (LPU, TIP_STAC);

create table KSG2016 (
  KSG_ID      integer not null,
  NAME        varchar(500),
  TS          smallint,
  OPLAT       smallint,
  DBEG        date,
  DEND        date
);
create index KSG2016_ID on KSG2016 (KSG_ID);

-- Cost of a group at the district, city, clinical and federal level.
create table KSG16_COST (
  KSG         integer not null,
  TS          smallint,
  R_UR        numeric(15,2),
  G_UR        numeric(15,2),
  K_UR        numeric(15,2),
  F_UR        numeric(15,2),
  DBEG        date,
  DEND        date
);
create index KSG16_COST_KSG on KSG16_COST (KSG, TS);

set term ^ ;

create trigger TRAINING_COST_BI for TRAINING_COST active before insert position 0 as
begin
  if (new.ID is null) then new.ID = next value for GEN_TRAINING_COST_ID;
end^

create trigger AVL_MODERN_BI for AVL_MODERN active before insert position 0 as
begin
  if (new.ID is null) then new.ID = next value for GEN_AVL_MODERN_ID;
end^

create trigger LPU_AVL_MODERN_AI for LPU active after insert position 10 as
declare variable m integer = 1;
begin
  while (m <= 12) do
  begin
    if (not exists(select 1 from AVL_MODERN where LPU = new.ID and MONTHS = :m)) then
      insert into AVL_MODERN (LPU, MONTHS) values (new.ID, :m);
    m = m + 1;
  end
end^

create trigger LPU_AVL_MODERN_AD for LPU active after delete position 10 as
begin
  delete from AVL_MODERN where LPU = old.ID;
end^

set term ; ^

