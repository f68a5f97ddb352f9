-- Medico-economic standards as the control checks read them: the standard of a stay's main
-- or accompanying disease with the diagnoses it covers, its age group and the levels of care
-- it is not provided at, and the intensive-care standards with their terms. A row is valid
-- from DATEFROM to DATETO (open when null).

create table MES (
  KOD         varchar(16) not null,
  DATEFROM    date not null,
  DATETO      date,
  NAME        varchar(250),
  SROK        integer,
  NOZOLOG     varchar(255),
  VOZ         char(1),
  UR_R        char(1),
  UR_G        char(1),
  UR_K        char(1),
  KURACIA     smallint,
  -- Prices of a case by level of the hospital (TOWN, RAYON, OBL) and its group (G, S, H);
  -- the I columns for patients from other territories.
  COSTTOWNG    numeric(15,2),
  COSTTOWNS    numeric(15,2),
  COSTTOWNH    numeric(15,2),
  COSTRAYONG   numeric(15,2),
  COSTRAYONS   numeric(15,2),
  COSTRAYONH   numeric(15,2),
  COSTOBLG     numeric(15,2),
  COSTOBLS     numeric(15,2),
  COSTOBLH     numeric(15,2),
  COSTTOWNGI   numeric(15,2),
  COSTTOWNSI   numeric(15,2),
  COSTTOWNHI   numeric(15,2),
  COSTRAYONGI  numeric(15,2),
  COSTRAYONSI  numeric(15,2),
  COSTRAYONHI  numeric(15,2),
  COSTOBLGI    numeric(15,2),
  COSTOBLSI    numeric(15,2),
  COSTOBLHI    numeric(15,2),
  -- Budget prices of the whole norm SROK: level of the hospital (TOWN, RAYON, OBL) and its
  -- group (G, S, H).
  COSTTOWNGB   numeric(15,2),
  COSTTOWNSB   numeric(15,2),
  COSTTOWNHB   numeric(15,2),
  COSTRAYONGB  numeric(15,2),
  COSTRAYONSB  numeric(15,2),
  COSTRAYONHB  numeric(15,2),
  COSTOBLGB    numeric(15,2),
  COSTOBLSB    numeric(15,2),
  COSTOBLHB    numeric(15,2),
  constraint PK_MES primary key (KOD, DATEFROM)
);

create table MES_IT (
  KOD         integer not null,
  DATEFROM    date not null,
  DATETO      date,
  NAME        varchar(250),
  SROK        integer,
  KURACIA     smallint,
  constraint PK_MES_IT primary key (KOD, DATEFROM)
);
