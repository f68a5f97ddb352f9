-- Removals the acts database still owes after a change the report database has committed.
-- "Удалить все РеЭкспертизы!" lowers the cases' ЭКМП sums and writes a row here for every
-- report in the same transaction; the repeated-expertise sanctions leave the acts database
-- after that commit, and the rows here are cleared last. A failure between the two commits
-- leaves the rows, and the next start of Vorlask removes those sanctions.
CREATE TABLE SANK_REEXP_PENDING (
  ID_REPORT INTEGER NOT NULL,
  DATE_REPORT DATE NOT NULL
);
