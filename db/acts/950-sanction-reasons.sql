-- The reference of sanction reasons: SANK.S_OSN refers to KOD; CODE is the hierarchical code
-- of the reason ("3.2.3") that the quality-review reports group by.

CREATE TABLE SANCTIONS (
  KOD SMALLINT NOT NULL PRIMARY KEY,
  CODE VARCHAR(20),
  NAME VARCHAR(250)
);
CREATE INDEX IX_SANCTIONS_CODE ON SANCTIONS (CODE);

GRANT SELECT ON SANCTIONS TO PUBLIC;
