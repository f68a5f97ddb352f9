-- Indexes the analyses' plans need on a year of reports. A stage's staged services are looked
-- up from its operations: without an index on the service code the engine built a hash table
-- of the whole book for every stage of the year.
create index STAGE_KSG_USLUG on STAGE_KSG (USLUG);
