-- Procedures of the central tables: removal of a report's register of treated patients
-- and the assignment of a database role to a user.

CREATE EXCEPTION E_ROLE_DENIED 'Назначать роли может только администратор';
CREATE EXCEPTION E_ROLE_UNKNOWN 'Нет такой роли или такого пользователя';

SET TERM ^ ;

-- Removes every row of a report's register: what hangs off the stages and cases first,
-- then the stages, then the cases. Tables of the register that a database of an older
-- schema lacks are skipped; the table names are fixed here, the report number is bound.
CREATE OR ALTER PROCEDURE SP_DELETEFROMREESTR (P_REPN INTEGER)
AS
BEGIN
  IF (EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'DIAGS')) THEN
    EXECUTE STATEMENT ('DELETE FROM DIAGS WHERE MTL_ID IN (SELECT ID FROM MTL WHERE REPN = ?)') (:P_REPN);
  IF (EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'LEKAR')) THEN
    EXECUTE STATEMENT ('DELETE FROM LEKAR WHERE MTL_ID IN (SELECT ID FROM MTL WHERE REPN = ?)') (:P_REPN);
  IF (EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'MTLUSL')) THEN
    EXECUTE STATEMENT ('DELETE FROM MTLUSL WHERE REPN = ?') (:P_REPN);
  IF (EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'OPERAT')) THEN
    EXECUTE STATEMENT ('DELETE FROM OPERAT WHERE REPN = ?') (:P_REPN);
  IF (EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'PARENTS')) THEN
    EXECUTE STATEMENT ('DELETE FROM PARENTS WHERE REPN = ?') (:P_REPN);
  DELETE FROM MTL WHERE REPN = :P_REPN;
  DELETE FROM STACION WHERE REPN = :P_REPN;
END^

-- Gives a user exactly one role (or none with an empty role name). Roles are granted and
-- revoked with GRANT/REVOKE; the names are taken from the catalogue, never from the caller's
-- text, so nothing but an existing role and an existing user reaches the statements.
-- Only the administrator may call it.
CREATE OR ALTER PROCEDURE DEFINE_ROLE (
  USERNAME VARCHAR(128) CHARACTER SET ASCII,
  ROLENAME VARCHAR(25))
RETURNS (ERR SMALLINT)
AS
  DECLARE VARIABLE UNAME VARCHAR(63);
  DECLARE VARIABLE RNAME VARCHAR(63);
  DECLARE VARIABLE OLDROLE VARCHAR(63);
BEGIN
  IF (CURRENT_USER <> 'SYSDBA') THEN
    EXCEPTION E_ROLE_DENIED;

  UNAME = NULL;
  SELECT FIRST 1 TRIM(SEC$USER_NAME) FROM SEC$USERS
   WHERE UPPER(TRIM(SEC$USER_NAME)) = UPPER(TRIM(:USERNAME))
    INTO :UNAME;
  IF (UNAME IS NULL) THEN
    EXCEPTION E_ROLE_UNKNOWN;

  RNAME = NULL;
  IF (TRIM(COALESCE(ROLENAME, '')) <> '') THEN
  BEGIN
    SELECT FIRST 1 TRIM(RDB$ROLE_NAME) FROM RDB$ROLES
     WHERE UPPER(TRIM(RDB$ROLE_NAME)) = UPPER(TRIM(:ROLENAME))
      INTO :RNAME;
    IF (RNAME IS NULL) THEN
      EXCEPTION E_ROLE_UNKNOWN;
  END

  FOR SELECT DISTINCT TRIM(RDB$RELATION_NAME) FROM RDB$USER_PRIVILEGES
       WHERE UPPER(TRIM(RDB$USER)) = UPPER(:UNAME) AND RDB$PRIVILEGE = 'M'
        INTO :OLDROLE
  DO
    EXECUTE STATEMENT 'REVOKE "' || REPLACE(OLDROLE, '"', '""') || '" FROM "'
                      || REPLACE(UPPER(UNAME), '"', '""') || '"';

  IF (RNAME IS NOT NULL) THEN
    EXECUTE STATEMENT 'GRANT "' || REPLACE(RNAME, '"', '""') || '" TO "'
                      || REPLACE(UPPER(UNAME), '"', '""') || '"';
END^

SET TERM ; ^
