-- Tables of the budget intake: the treatment leave of a stage, loaded from the hospital's
-- otpusk.dbf, and the price list of the services that price the service-kind stages (kept by
-- the reference books; created here when this database has none yet).

-- A day D is a leave day of the stage when NACH <= D < KON.
create table OTPUSK (
  ID_ILL      integer not null,
  REPN        integer not null,
  NOM_MTL     smallint,
  NACH        date,
  KON         date
);
create index OTPUSK_ILL on OTPUSK (ID_ILL, NOM_MTL);
create index OTPUSK_REPN on OTPUSK (REPN);

set term ^ ;

execute block as
begin
  if (not exists (select 1 from RDB$RELATIONS where RDB$RELATION_NAME = 'LST_USL')) then
    execute statement 'create table LST_USL (
      KOD       varchar(9) not null,
      NAME      varchar(250),
      COST      numeric(15,2),
      DATE_BEG  date,
      DATE_END  date,
      STAGE     smallint)';
end^

set term ; ^
