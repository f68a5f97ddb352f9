-- The roles the user administration hands out to the fund's people who work in Vorlask: the
-- economists and the medical experts. A logged-in user works under his one role and needs
-- nothing of his own; a user without a role gets nothing.
--
-- Both roles read and write every table and view, run every procedure and function, use
-- every sequence and exception of the database, except:
--   - the journal AUDIT and the version row DBVERSIONS: they only read them. The journal's rows
--     come from SP_AUDIT and the login triggers alone, so that nobody can erase or change the
--     record of his own logins and prints; the version is written by the administrator's update
--     scripts alone, so that nobody can make every start ask for another program or hide a
--     needed update;
--   - the sequences of the journal (GEN_AUDIT_ID) and of the keys of reports, cases and stages
--     (GEN_REPN, GEN_ID_ILL, GEN_MTL_ID): they are stepped only through SP_AUDIT and the
--     intake's GETREPN, GETID_ILL, GETMTL_ID, which hold their own grants; a role that could set
--     one back would make every later row clash on its key (and the journal's triggers swallow
--     that: the journal would lose the rows);
--   - the schema upkeep's own tables (SCHEMA_STAMP, SCHEMA_SYNC_DONE, SCHEMA_SYNC_SLOT), which
--     are the administrator's (everyone may read the stamp).
-- The program itself decides who sees which window.
-- Keep this file last: the blocks grant what the files before it defined, and the upkeep of
-- older databases runs them again after it has brought their objects up to date.

CREATE ROLE ECONOMIST;
CREATE ROLE EXPERT;

SET TERM ^ ;

EXECUTE BLOCK AS
  DECLARE VARIABLE R VARCHAR(63);
  DECLARE VARIABLE N VARCHAR(63);
BEGIN
  FOR SELECT TRIM(RDB$ROLE_NAME) FROM RDB$ROLES
       WHERE RDB$ROLE_NAME IN ('ECONOMIST', 'EXPERT')
        INTO :R
  DO
  BEGIN
    FOR SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS
         WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0
           AND RDB$RELATION_NAME NOT IN ('AUDIT', 'DBVERSIONS', 'SCHEMA_STAMP', 'SCHEMA_SYNC_DONE', 'SCHEMA_SYNC_SLOT')
           AND RDB$RELATION_NAME NOT IN (SELECT RDB$RELATION_NAME FROM RDB$USER_PRIVILEGES
                                          WHERE RDB$USER = :R AND RDB$USER_TYPE = 13
                                            AND RDB$PRIVILEGE = 'D')
          INTO :N
    DO
      EXECUTE STATEMENT 'GRANT ALL ON "' || N || '" TO ROLE "' || R || '"';

    FOR SELECT TRIM(RDB$PROCEDURE_NAME) FROM RDB$PROCEDURES
         WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$PACKAGE_NAME IS NULL
           AND RDB$PROCEDURE_NAME NOT IN (SELECT RDB$RELATION_NAME FROM RDB$USER_PRIVILEGES
                                           WHERE RDB$USER = :R AND RDB$USER_TYPE = 13
                                             AND RDB$PRIVILEGE = 'X' AND RDB$OBJECT_TYPE = 5)
          INTO :N
    DO
      EXECUTE STATEMENT 'GRANT EXECUTE ON PROCEDURE "' || N || '" TO ROLE "' || R || '"';

    FOR SELECT TRIM(RDB$FUNCTION_NAME) FROM RDB$FUNCTIONS
         WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$PACKAGE_NAME IS NULL
           AND RDB$FUNCTION_NAME NOT IN (SELECT RDB$RELATION_NAME FROM RDB$USER_PRIVILEGES
                                          WHERE RDB$USER = :R AND RDB$USER_TYPE = 13
                                            AND RDB$PRIVILEGE = 'X' AND RDB$OBJECT_TYPE = 15)
          INTO :N
    DO
      EXECUTE STATEMENT 'GRANT EXECUTE ON FUNCTION "' || N || '" TO ROLE "' || R || '"';

    FOR SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS
         WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0
           AND RDB$GENERATOR_NAME NOT IN ('GEN_AUDIT_ID', 'GEN_REPN', 'GEN_ID_ILL', 'GEN_MTL_ID')
           AND RDB$GENERATOR_NAME NOT IN (SELECT RDB$RELATION_NAME FROM RDB$USER_PRIVILEGES
                                           WHERE RDB$USER = :R AND RDB$USER_TYPE = 13
                                             AND RDB$PRIVILEGE = 'G' AND RDB$OBJECT_TYPE = 14)
          INTO :N
    DO
      EXECUTE STATEMENT 'GRANT USAGE ON SEQUENCE "' || N || '" TO ROLE "' || R || '"';

    FOR SELECT TRIM(RDB$EXCEPTION_NAME) FROM RDB$EXCEPTIONS
         WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0
           AND RDB$EXCEPTION_NAME NOT IN (SELECT RDB$RELATION_NAME FROM RDB$USER_PRIVILEGES
                                           WHERE RDB$USER = :R AND RDB$USER_TYPE = 13
                                             AND RDB$PRIVILEGE = 'G' AND RDB$OBJECT_TYPE = 7)
          INTO :N
    DO
      EXECUTE STATEMENT 'GRANT USAGE ON EXCEPTION "' || N || '" TO ROLE "' || R || '"';
  END
END^

-- The journal and the version row: read only. Databases of earlier versions gave both roles
-- every right on them; what they still hold beyond reading is taken back, each right from
-- whoever granted it (the administrator, or the account that made the database), and a second
-- run finds nothing to take.
EXECUTE BLOCK AS
  DECLARE VARIABLE R VARCHAR(63);
  DECLARE VARIABLE T VARCHAR(63);
  DECLARE VARIABLE P CHAR(1);
  DECLARE VARIABLE G VARCHAR(63);
BEGIN
  FOR SELECT TRIM(RO.RDB$ROLE_NAME), TRIM(RE.RDB$RELATION_NAME) FROM RDB$ROLES RO
        JOIN RDB$RELATIONS RE ON RE.RDB$RELATION_NAME IN ('AUDIT', 'DBVERSIONS')
       WHERE RO.RDB$ROLE_NAME IN ('ECONOMIST', 'EXPERT')
        INTO :R, :T
  DO
  BEGIN
    IF (NOT EXISTS (SELECT 1 FROM RDB$USER_PRIVILEGES
                     WHERE RDB$USER = :R AND RDB$USER_TYPE = 13 AND RDB$RELATION_NAME = :T
                       AND RDB$PRIVILEGE = 'S')) THEN
      EXECUTE STATEMENT 'GRANT SELECT ON "' || T || '" TO ROLE "' || R || '"';
    FOR SELECT DISTINCT RDB$PRIVILEGE, TRIM(RDB$GRANTOR) FROM RDB$USER_PRIVILEGES
         WHERE RDB$USER = :R AND RDB$USER_TYPE = 13 AND RDB$RELATION_NAME = :T
           AND RDB$PRIVILEGE IN ('I', 'U', 'D', 'R')
          INTO :P, :G
    DO
      EXECUTE STATEMENT 'REVOKE ' || DECODE(P, 'I', 'INSERT', 'U', 'UPDATE', 'D', 'DELETE', 'REFERENCES')
                        || ' ON "' || T || '" FROM ROLE "' || R || '"'
                        || IIF(G IS NULL, '', ' GRANTED BY "' || REPLACE(G, '"', '""') || '"');
  END
END^

-- The sequences stepped only through their procedures: what earlier versions granted the roles
-- on them is taken back from whoever granted it.
EXECUTE BLOCK AS
  DECLARE VARIABLE R VARCHAR(63);
  DECLARE VARIABLE N VARCHAR(63);
  DECLARE VARIABLE G VARCHAR(63);
BEGIN
  FOR SELECT DISTINCT TRIM(RDB$USER), TRIM(RDB$RELATION_NAME), TRIM(RDB$GRANTOR) FROM RDB$USER_PRIVILEGES
       WHERE RDB$USER IN ('ECONOMIST', 'EXPERT') AND RDB$USER_TYPE = 13 AND RDB$OBJECT_TYPE = 14
         AND RDB$PRIVILEGE = 'G'
         AND RDB$RELATION_NAME IN ('GEN_AUDIT_ID', 'GEN_REPN', 'GEN_ID_ILL', 'GEN_MTL_ID')
        INTO :R, :N, :G
  DO
    EXECUTE STATEMENT 'REVOKE USAGE ON SEQUENCE "' || N || '" FROM ROLE "' || R || '"'
                      || IIF(G IS NULL, '', ' GRANTED BY "' || REPLACE(G, '"', '""') || '"');
END^

-- The upkeep's own tables: databases brought up to date by earlier versions gave both roles
-- every right on them (they were made before the grants above ran); taken back from whoever
-- granted them.
EXECUTE BLOCK AS
  DECLARE VARIABLE R VARCHAR(63);
  DECLARE VARIABLE T VARCHAR(63);
  DECLARE VARIABLE P CHAR(1);
  DECLARE VARIABLE G VARCHAR(63);
BEGIN
  FOR SELECT DISTINCT TRIM(RDB$USER), TRIM(RDB$RELATION_NAME), RDB$PRIVILEGE, TRIM(RDB$GRANTOR)
        FROM RDB$USER_PRIVILEGES
       WHERE RDB$USER IN ('ECONOMIST', 'EXPERT') AND RDB$USER_TYPE = 13
         AND RDB$RELATION_NAME IN ('SCHEMA_STAMP', 'SCHEMA_SYNC_DONE', 'SCHEMA_SYNC_SLOT')
         AND RDB$PRIVILEGE IN ('S', 'I', 'U', 'D', 'R')
        INTO :R, :T, :P, :G
  DO
    EXECUTE STATEMENT 'REVOKE '
                      || DECODE(P, 'S', 'SELECT', 'I', 'INSERT', 'U', 'UPDATE', 'D', 'DELETE', 'REFERENCES')
                      || ' ON "' || T || '" FROM ROLE "' || R || '"'
                      || IIF(G IS NULL, '', ' GRANTED BY "' || REPLACE(G, '"', '""') || '"');
END^

SET TERM ; ^
