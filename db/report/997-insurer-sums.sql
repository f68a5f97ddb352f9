-- The insurer-addressed expertises (МЭЭ and ЭКМП the fund withholds from an insurer, S_IST 3)
-- that one earlier version counted in the case's SMO_MEE / SMO_EKMP, where every other version
-- and every report count them: in SUM_MEE / SUM_EKMP. The upkeep of a database that version
-- brought up to date (its schema stamp, one of the two below) notes here each case and kind
-- whose SMO_* column is set; the next start of Vorlask with the acts database moves to SUM_* the
-- amount the case's insurer-addressed rows of that kind stand for, no more than the column
-- holds, and writes it to MOVED in the same unit of work, so that it moves once. What SMO_*
-- holds beyond those rows (written by other programs) stays. A database of any other version
-- gets no row. LOG_OWED is 1, set in that unit of work, while the move's line in the program's
-- log is still to be written: a start killed between the two writes it at the next start.
CREATE TABLE SANK_INSURER_SUMS (
  ID_ILL INTEGER NOT NULL,
  S_TIP SMALLINT NOT NULL,
  MOVED NUMERIC(15,2),
  LOG_OWED SMALLINT,
  CONSTRAINT PK_SANK_INSURER_SUMS PRIMARY KEY (ID_ILL, S_TIP)
);

SET TERM ^ ;

-- While the upkeep runs the stamp still names the version that brought the database up to date
-- last; a database made from the scripts has none yet. Run again after a cut, it notes only the
-- cases not noted yet, and a noted case stays noted: it never moves twice.
EXECUTE BLOCK AS
  DECLARE VARIABLE STAMP VARCHAR(64);
BEGIN
  IF (EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'SCHEMA_STAMP')) THEN
    EXECUTE STATEMENT 'SELECT FIRST 1 TRIM(STAMP) FROM SCHEMA_STAMP' INTO :STAMP;
  IF (STAMP IN ('83fa39846c9f4a653056ce30fd5486b98ff521d2f50a0f16dd09e2b5ae84eb6c',
                '6958d7043221437d4d723a70952d2bff3a0120e3b8577eec51aa631c6aa9b12d')) THEN
  BEGIN
    INSERT INTO SANK_INSURER_SUMS (ID_ILL, S_TIP)
      SELECT S.ID_ILL, 2 FROM STACION S
       WHERE S.SMO_MEE IS NOT NULL
         AND NOT EXISTS (SELECT 1 FROM SANK_INSURER_SUMS M WHERE M.ID_ILL = S.ID_ILL AND M.S_TIP = 2);
    INSERT INTO SANK_INSURER_SUMS (ID_ILL, S_TIP)
      SELECT S.ID_ILL, 3 FROM STACION S
       WHERE S.SMO_EKMP IS NOT NULL
         AND NOT EXISTS (SELECT 1 FROM SANK_INSURER_SUMS M WHERE M.ID_ILL = S.ID_ILL AND M.S_TIP = 3);
  END
END^

SET TERM ; ^
