-- A sanction added to or deleted from a case (SANK_PENDING, WORK 4 and 5) is written inside the
-- unit of work that holds the case's row of STACION, so that two workplaces on one case take
-- turns. Its record must be committed before the acts database is, yet the holding unit must
-- not end before the case's sums are written: SANK_PENDING_RECORD writes the record in a
-- transaction of its own, which the holding unit cannot see. That unit marks the record done
-- in SANK_PENDING_DONE, committed with the case's sums; a record with its mark is owed nothing
-- and goes with it, one without is finished by the next writer of the case or start.
CREATE TABLE SANK_PENDING_DONE (
  ID INTEGER NOT NULL PRIMARY KEY
);

SET TERM ^ ;

-- Writes one record of SANK_PENDING and commits it at once, whatever becomes of the caller's
-- unit of work; returns its key.
CREATE OR ALTER PROCEDURE SANK_PENDING_RECORD (
  WORK SMALLINT,
  ID_REPORT INTEGER,
  DATE_FROM DATE,
  DATE_TO DATE,
  ID_ILL INTEGER,
  S_TIP SMALLINT,
  SUM_COLUMN VARCHAR(10),
  AMOUNT NUMERIC(15,2),
  S_CODE INTEGER,
  CLEARS SMALLINT)
RETURNS (ID INTEGER)
AS
BEGIN
  ID = NEXT VALUE FOR GEN_SANK_PENDING;
  IN AUTONOMOUS TRANSACTION DO
    INSERT INTO SANK_PENDING (ID, WORK, ID_REPORT, DATE_FROM, DATE_TO, ID_ILL, S_TIP, SUM_COLUMN, AMOUNT, S_CODE, CLEARS)
    VALUES (:ID, :WORK, :ID_REPORT, :DATE_FROM, :DATE_TO, :ID_ILL, :S_TIP, :SUM_COLUMN, :AMOUNT, :S_CODE, :CLEARS);
END^

-- The records of a case's sanctions committed now, whatever the caller's unit of work, begun
-- earlier, sees of them.
CREATE OR ALTER PROCEDURE SANK_PENDING_OF_CASE (ID_ILL INTEGER)
RETURNS (N INTEGER)
AS
BEGIN
  IN AUTONOMOUS TRANSACTION DO
    SELECT COUNT(*) FROM SANK_PENDING WHERE ID_ILL = :ID_ILL AND WORK IN (4, 5) INTO :N;
END^

SET TERM ; ^
