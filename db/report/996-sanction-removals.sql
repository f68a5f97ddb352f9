-- Removals the acts database still owes after a change the report database has committed.
-- "Удалить все РеЭкспертизы!" lowers the cases' ЭКМП sums and writes a row here for every
-- report in the same transaction; the repeated-expertise sanctions leave the acts database
-- after that commit, and the rows here are cleared last. A failure between the two commits
-- leaves the rows, and the next start of Vorlask removes those sanctions.
CREATE TABLE SANK_REEXP_PENDING (
  ID_REPORT INTEGER NOT NULL,
  DATE_REPORT DATE NOT NULL
);

-- Work on the acts database that a change over both databases may still owe. The change writes
-- its row here before it writes the acts database (a report's or a hospital's deletion in the
-- same unit of work as the deletion) and removes it with its last write; a row that is left
-- the next start of Vorlask finishes:
--   WORK 1  the report was deleted: its sanctions no act holds leave the acts database;
--   WORK 2  a sanction of the case was added, deleted or moved: the case's sum column of kind
--           S_TIP (TO_INSURER 1: the insurer's SMO_* column) takes the sum of the case's rows;
--   WORK 3  the report's acceptance changed: its sanctions no act holds are freed or held back
--           as the report stands.
-- DATE_FROM and DATE_TO bound the DATE_REPORT of the sanctions meant.
CREATE SEQUENCE GEN_SANK_PENDING;

CREATE TABLE SANK_PENDING (
  ID INTEGER NOT NULL PRIMARY KEY,
  WORK SMALLINT NOT NULL,
  ID_REPORT INTEGER NOT NULL,
  DATE_FROM DATE NOT NULL,
  DATE_TO DATE NOT NULL,
  ID_ILL INTEGER,
  S_TIP SMALLINT,
  TO_INSURER SMALLINT
);
