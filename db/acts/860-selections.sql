-- The questionnaire sample: distinct local persons treated per hospital code, insurer, sex, kind
-- of stay (1 round-the-clock, 2 day hospitals) and age group. It is filled in the questionnaire
-- catalogue "Anketa", a database made from these scripts beside the acts database.
CREATE TABLE Selections (
  Age INTEGER,
  "COUNT" INTEGER,
  MOcode VARCHAR(6),
  Sex INTEGER,
  SMOcode VARCHAR(5),
  Usl_ok INTEGER,
  "YEAR" INTEGER
);
CREATE INDEX IX_Selections_year ON Selections ("YEAR", Usl_ok);
