-- Licences as the intake reads them: MZ tells who issued the licence (1 and 3 count for the
-- intake), VOZRAST the age group it covers. Added only where the table lacks them.

SET TERM ^ ;

EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS
                   WHERE RDB$RELATION_NAME = 'PASS_LPU' AND RDB$FIELD_NAME = 'MZ')) THEN
    EXECUTE STATEMENT 'ALTER TABLE PASS_LPU ADD MZ SMALLINT';
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS
                   WHERE RDB$RELATION_NAME = 'PASS_LPU' AND RDB$FIELD_NAME = 'VOZRAST')) THEN
    EXECUTE STATEMENT 'ALTER TABLE PASS_LPU ADD VOZRAST SMALLINT';
END^

SET TERM ; ^
