-- The small reference books kept in the analysis program: groups of diagnoses, services
-- priced per service, the additional costs of clinical-statistical groups; and the
-- procedures that maintain the veterans' register.

-- Groups of diagnoses: ICD-10 codes, prefixes or ranges "A00-A09", comma-separated.
create table DIAGNOZ (
  ID          integer not null primary key,
  NAME        varchar(250),
  MKB         varchar(4000)
);
create sequence GEN_DIAGNOZ_ID;

-- Services priced per service for service-kind treatment stages.
create table LST_USL (
  KOD         varchar(9),
  NAME        varchar(250),
  COST        numeric(15,2),
  -- The budget intake prices a service by the row valid at the start of the report's month;
  -- a row without dates (as the list's file loads it) is valid always.
  DATE_BEG    date,
  DATE_END    date
);
create index LST_USL_KOD on LST_USL (KOD);

-- Additional costs of clinical-statistical groups; an open row has END_DATE 30.12.1899.
create table KSG_COST_2 (
  ID          integer not null primary key,
  KOD_MESS    integer,
  STAC_DIAGS  varchar(20),
  COST        numeric(15,2),
  START_DATE  date,
  END_DATE    date
);

create exception E_VETERAN_MONTH 'Месяц реестра ветеранов должен быть от 1 до 5';

set term ^ ;

create trigger DIAGNOZ_BI for DIAGNOZ active before insert position 0 as
begin
  if (new.ID is null) then new.ID = next value for GEN_DIAGNOZ_ID;
end^

-- Adds or updates the person of one record of the veterans' file (found by surname, name,
-- patronymic, ignoring case, and birth date) and marks them in month P_MONTH (1..4 their own
-- months; 5, May, is shown with April's mark).
create procedure LOAD_VETERAN (P_FAM varchar(40), P_IM varchar(40), P_OT varchar(40), P_W varchar(10),
                               P_DR date, P_ADRESS varchar(200), P_SERIA varchar(10), P_NUMBER varchar(20),
                               P_SS varchar(14), P_DS date, P_MONTH smallint)
as
declare variable fam varchar(40);
declare variable im varchar(40);
declare variable ot varchar(40);
begin
  if (P_MONTH is null or P_MONTH < 1 or P_MONTH > 5) then exception E_VETERAN_MONTH;
  fam = upper(trim(P_FAM));
  im = upper(trim(coalesce(P_IM, '')));
  ot = upper(trim(coalesce(P_OT, '')));
  if (not exists (select 1 from VETERAN
                   where upper(trim(FAMILY)) = :fam and upper(trim(coalesce(NAME, ''))) = :im
                     and upper(trim(coalesce(FATHER, ''))) = :ot and DR is not distinct from :P_DR)) then
    insert into VETERAN (FAMILY, NAME, FATHER, DR) values (:P_FAM, :P_IM, :P_OT, :P_DR);
  update VETERAN set SERIA = :P_SERIA, NUMBER = :P_NUMBER, SS = :P_SS, DS = :P_DS, ADRESS = :P_ADRESS,
                     M_1 = iif(:P_MONTH = 1, '+', M_1), M_2 = iif(:P_MONTH = 2, '+', M_2),
                     M_3 = iif(:P_MONTH = 3, '+', M_3), M_4 = iif(:P_MONTH >= 4, '+', M_4)
    where upper(trim(FAMILY)) = :fam and upper(trim(coalesce(NAME, ''))) = :im
      and upper(trim(coalesce(FATHER, ''))) = :ot and DR is not distinct from :P_DR;
end^

-- Clears the marks of month P_MONTH (5 clears April's), or empties the register when
-- DEL_ALL is '1'.
create procedure DEL_VETERAN (P_MONTH smallint, DEL_ALL varchar(1))
as
begin
  if (DEL_ALL = '1') then
  begin
    delete from VETERAN;
    exit;
  end
  if (P_MONTH is null or P_MONTH < 1 or P_MONTH > 5) then exception E_VETERAN_MONTH;
  update VETERAN set M_1 = iif(:P_MONTH = 1, null, M_1), M_2 = iif(:P_MONTH = 2, null, M_2),
                     M_3 = iif(:P_MONTH = 3, null, M_3), M_4 = iif(:P_MONTH >= 4, null, M_4);
end^

set term ; ^
