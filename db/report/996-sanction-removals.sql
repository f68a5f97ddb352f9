-- Removals the acts database still owes after a change the report database has committed.
-- "Удалить все РеЭкспертизы!" lowers the cases' ЭКМП sums and, in the same transaction, writes a
-- row here for every acts row it removes: the row's key S_CODE, its report and day, its case
-- IDCASE and its sum S_SUM. The acts rows leave the acts database after that commit, and the
-- rows here are cleared last. A failure between the two commits leaves the rows here; the next
-- writer of the case or the next start of Vorlask removes exactly the acts rows they name, and
-- nothing added since. One an act took meanwhile stays with its act, and its case's ЭКМП sum gets
-- the row's sum back. A row of an earlier version names no acts row (S_CODE null): what it owed
-- cannot be told from what was added since, so the start names its report's repeated
-- expertises in the log for a person to check and removes the row, and nothing is removed from
-- the acts database for it.
CREATE TABLE SANK_REEXP_PENDING (
  ID_REPORT INTEGER NOT NULL,
  DATE_REPORT DATE NOT NULL,
  S_CODE INTEGER,
  IDCASE INTEGER,
  S_SUM NUMERIC(15,2)
);

-- Work on the acts database that a change over both databases may still owe. The change writes
-- its row here before it writes the acts database (a report's or a hospital's deletion in the
-- same unit of work as the deletion) and removes it with its last write; a row that is left
-- the next start of Vorlask finishes:
--   WORK 1  the report was deleted: its sanctions no act holds leave the acts database;
--   WORK 2  written by an earlier version for a sanction of the case (S_TIP, TO_INSURER): its
--           change cannot be told any more; the start names it in the log for a person;
--   WORK 3  the report's acceptance changed: its sanctions no act holds are freed or held back
--           as the report stands;
--   WORK 4  the sanction S_CODE of kind S_TIP was added to the case ID_ILL: when the acts
--           database holds the row, the case's column SUM_COLUMN takes AMOUNT once;
--   WORK 5  the sanction S_CODE was deleted: when the acts database no longer holds it, AMOUNT
--           is taken off SUM_COLUMN once (CLEARS 1: no entry of the column was left, the column
--           becomes null).
-- DATE_FROM and DATE_TO bound the DATE_REPORT of the sanctions meant; USL_OK is the report's own
-- kind of care (WORK 1 and 3), null in the records of earlier versions.
CREATE SEQUENCE GEN_SANK_PENDING;

CREATE TABLE SANK_PENDING (
  ID INTEGER NOT NULL PRIMARY KEY,
  WORK SMALLINT NOT NULL,
  ID_REPORT INTEGER NOT NULL,
  DATE_FROM DATE NOT NULL,
  DATE_TO DATE NOT NULL,
  ID_ILL INTEGER,
  S_TIP SMALLINT,
  TO_INSURER SMALLINT,
  SUM_COLUMN VARCHAR(10),
  AMOUNT NUMERIC(15,2),
  S_CODE INTEGER,
  CLEARS SMALLINT,
  USL_OK SMALLINT
);

-- What "Исправления для соответствия базе _514" has moved: every acts row whose case number it
-- rewrote from the register's number (IDCASE_OLD) to the case's ID_ILL (IDCASE_NEW, with the
-- addressee SMO_NEW), written before the acts database is changed; and, for every report it
-- looked at, the last acts row it saw then. A later run moves a recorded row again only while it
-- still carries its old number (the acts database lost the move), and leaves the rows a report
-- got after it was looked at alone: they are written under ID_ILL. DONE is 1 once the acts
-- database holds the move; a record left at 0 is a move of a run cut between the two databases,
-- which the next start of Vorlask finishes. A record an earlier version wrote (DONE null) may as
-- well be of a run that ended whole: the start marks it done when the acts database holds its
-- move, and makes the move when the sanction still carries its old number; a sanction gone or
-- numbered anew since is no sign of a cut run, and its record is taken away without a word.
CREATE TABLE SANK_RENUMBERED (
  S_CODE INTEGER NOT NULL PRIMARY KEY,
  ID_REPORT INTEGER NOT NULL,
  DATE_REPORT DATE NOT NULL,
  IDCASE_OLD INTEGER NOT NULL,
  IDCASE_NEW INTEGER NOT NULL,
  SMO_NEW VARCHAR(5),
  DONE SMALLINT
);

CREATE TABLE SANK_RENUMBERED_REPORTS (
  ID_REPORT INTEGER NOT NULL,
  DATE_FROM DATE NOT NULL,
  DATE_TO DATE NOT NULL,
  LAST_CODE INTEGER NOT NULL,
  CONSTRAINT PK_SANK_RENUMBERED_REPORTS PRIMARY KEY (ID_REPORT, DATE_FROM, DATE_TO)
);
