-- Indexes that the plans of the analyses and of the intake need on a year of reports.

-- A stage's staged services are looked up from its operations: without an index on the
-- service code the engine built a hash table of the whole book for every stage of the year.
create index STAGE_KSG_USLUG on STAGE_KSG (USLUG);

-- The newborns of a report are numbered by their carer: every carer of the report is looked up
-- among the carers of the hospital's reports of the month by name and birth date. Through the
-- reports' index alone that compared every carer with every other one.
create index IX_PARENTS_PERSON on PARENTS (FAMILY, NAME, FATHER, DR);

-- The control checks of the intake look up, for every case, the fund's bed profiles of the
-- stay's profile of care and the medical organisation of the patient's attachment code: without
-- these indexes each lookup read the whole book.
create index IX_LST_KOIKI_OMS on LST_KOIKI (OMS);
create index IX_LPU_MCOD_MCOD on LPU_MCOD (MCOD);
