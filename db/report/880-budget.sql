-- Tables of the budget intake: the treatment leave of a stage, loaded from the hospital's
-- otpusk.dbf. The price list of the services (LST_USL) is kept by the reference books.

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

