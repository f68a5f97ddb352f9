-- An intake or a forming run of Tolvek holds the rows of the hospitals it stores reports for
-- from its first write to its commit, a minute or more for a large report. Whoever needs such a
-- row meanwhile (another intake of the hospital, an edit of its reference books, its deletion)
-- waits and is refused; what the refusal can say of the holder is what the run writes here
-- before it takes the hospital's row, committed at once: the run's mark (as REPORTS.INTAKE_RUN
-- carries it: "HOST:pid:<boot>.<start>", HOST naming the workplace) and the report. The
-- run's unit of work takes its row here with the hospital's, so a row nobody holds belongs to
-- a run that has ended or died and tells nothing; the run removes its rows when it ends, and a
-- later run of the hospital removes those of dead runs.
CREATE TABLE HOSPITAL_INTAKES (
  ID INTEGER NOT NULL PRIMARY KEY,
  LPU INTEGER NOT NULL,
  INTAKE_RUN VARCHAR(120),
  REPORT VARCHAR(250),
  FORMING SMALLINT DEFAULT 0,
  STARTED TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IX_HOSPITAL_INTAKES_LPU ON HOSPITAL_INTAKES (LPU);
CREATE SEQUENCE GEN_HOSPITAL_INTAKES_ID;
