-- Reference books the intake's control checks read besides the standards: the ICD-10
-- directory with its admissibility marks, and the register of war veterans. They come before
-- the check procedures, which refer to them.

-- The nozology rows carry the ICD-10 code and its marks: "1" (or "T", a dBase logical read as
-- text) allows the diagnosis under compulsory insurance (OMS), for adults (OMS_VZ), for children
-- (OMS_D), for men (M), for women (F), under the budget (BUD), for children under three (D_0),
-- for budget adults (B_VZ) and budget children (B_D).
alter table NOZOLOG add CODE char(7);
alter table NOZOLOG add OMS varchar(1);
alter table NOZOLOG add OMS_VZ varchar(1);
alter table NOZOLOG add OMS_D varchar(1);
alter table NOZOLOG add M varchar(1);
alter table NOZOLOG add F varchar(1);
alter table NOZOLOG add BUD varchar(1);
alter table NOZOLOG add D_0 varchar(1);
alter table NOZOLOG add B_VZ varchar(1);
alter table NOZOLOG add B_D varchar(1);
create index NOZOLOG_CODE on NOZOLOG (CODE);

-- Persons of the veterans' register; M_1..M_4 hold "+" for the months of the register that
-- list the person.
create table VETERAN (
  FAMILY      varchar(40),
  NAME        varchar(40),
  FATHER      varchar(40),
  DR          date,
  SERIA       varchar(10),
  NUMBER      varchar(20),
  SS          varchar(14),
  DS          date,
  ADRESS      varchar(200),
  M_1         varchar(1),
  M_2         varchar(1),
  M_3         varchar(1),
  M_4         varchar(1)
);
create index VETERAN_PERSON on VETERAN (DR, FAMILY);

-- The federal directory of medical specialities (V004): code and name.
create table V004 (
  IDMSP       varchar(10) not null,
  MSPNAME     varchar(255)
);
create index V004_CODE on V004 (IDMSP);
