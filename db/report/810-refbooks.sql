-- Reference books kept in the analysis program: licences of hospitals and polyclinics,
-- departments with their beds, territories, operations, anaesthesia and complications,
-- non-working pensioners, the requisites of the fund and its partners, and the removal of
-- a hospital with everything that belongs to it.

SET TERM ^ ;

-- Licence columns the licence pages edit and exchange. The age group is a letter
-- ("В", "Д", "О"): a numeric column made earlier is widened to text, keeping its values.
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS
                   WHERE RDB$RELATION_NAME = 'PASS_LPU' AND RDB$FIELD_NAME = 'UROV')) THEN
    EXECUTE STATEMENT 'ALTER TABLE PASS_LPU ADD UROV CHAR(1)';
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS
                   WHERE RDB$RELATION_NAME = 'PASS_LPU' AND RDB$FIELD_NAME = 'UR_B')) THEN
    EXECUTE STATEMENT 'ALTER TABLE PASS_LPU ADD UR_B CHAR(1)';
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS
                   WHERE RDB$RELATION_NAME = 'PASS_LPU' AND RDB$FIELD_NAME = 'VOZ_B')) THEN
    EXECUTE STATEMENT 'ALTER TABLE PASS_LPU ADD VOZ_B CHAR(1)';
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS
                   WHERE RDB$RELATION_NAME = 'PASS_LPU' AND RDB$FIELD_NAME = 'OPLAT')) THEN
    EXECUTE STATEMENT 'ALTER TABLE PASS_LPU ADD OPLAT SMALLINT';
  IF (EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE
               WHERE rf.RDB$RELATION_NAME = 'PASS_LPU' AND rf.RDB$FIELD_NAME = 'VOZRAST'
                 AND f.RDB$FIELD_TYPE IN (7, 8, 16))) THEN
    EXECUTE STATEMENT 'ALTER TABLE PASS_LPU ALTER VOZRAST TYPE VARCHAR(11)';
  -- The hospital's registration number (ОГРН) has 13 to 15 digits.
  IF (EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE
               WHERE rf.RDB$RELATION_NAME = 'LPU' AND rf.RDB$FIELD_NAME = 'OGPH'
                 AND f.RDB$FIELD_TYPE IN (7, 8, 16))) THEN
    EXECUTE STATEMENT 'ALTER TABLE LPU ALTER OGPH TYPE VARCHAR(20)';
END^

-- The kinds of order of a licence (1 compulsory insurance, 2 budget, 3 both). Databases made
-- by an earlier version got outcome names for them from its reference rows; a row still
-- holding exactly that name gets the kind's name, a row anybody named otherwise stays as it is.
EXECUTE BLOCK AS
BEGIN
  UPDATE M_ZAK SET NAME = 'ОМС' WHERE KOD = 1 AND NAME = 'выписан';
  UPDATE M_ZAK SET NAME = 'бюджет' WHERE KOD = 2 AND NAME = 'переведён';
  UPDATE M_ZAK SET NAME = 'ОМС и бюджет' WHERE KOD = 3 AND NAME = 'умер';
END^

SET TERM ; ^

CREATE TABLE PASS_POL (
  ID INTEGER NOT NULL PRIMARY KEY,
  LPU_CODE INTEGER NOT NULL,
  SPEZ_CODE CHAR(3),
  KATEGOR CHAR(1),
  UROV CHAR(1),
  VOZRAST CHAR(1),
  DATE_BEG DATE,
  DATE_END DATE,
  MZ SMALLINT,
  UR_B CHAR(1),
  VOZ_B CHAR(1)
);
CREATE INDEX PASS_POL_LPU ON PASS_POL (LPU_CODE);
CREATE SEQUENCE GEN_PASS_POL_ID;

CREATE TABLE BRANCH (
  ID INTEGER NOT NULL PRIMARY KEY,
  ID_TIP INTEGER,
  BR_NAME VARCHAR(100),
  ID_LPU INTEGER NOT NULL,
  ACTVDATE DATE,
  BRSQUARE NUMERIC(15,2),
  FONDCOST NUMERIC(15,2),
  VR_1 NUMERIC(9,2), VR_2 NUMERIC(9,2), VR_3 NUMERIC(9,2), VR_4 NUMERIC(9,2), VR_5 NUMERIC(9,2),
  MS_1 NUMERIC(9,2), MS_2 NUMERIC(9,2), MS_3 NUMERIC(9,2), MS_4 NUMERIC(9,2), MS_5 NUMERIC(9,2),
  MP_1 NUMERIC(9,2), MP_2 NUMERIC(9,2), MP_3 NUMERIC(9,2),
  PP_1 NUMERIC(9,2), PP_2 NUMERIC(9,2), PP_3 NUMERIC(9,2)
);
CREATE INDEX BRANCH_LPU ON BRANCH (ID_LPU, ID_TIP);
CREATE SEQUENCE GEN_BRANCH_ID;

CREATE TABLE BRANCHPR (
  ID INTEGER NOT NULL PRIMARY KEY,
  ID_LPU INTEGER NOT NULL,
  ID_BRANCH INTEGER NOT NULL,
  ID_PROFILE INTEGER,
  ID_PRF INTEGER,
  BED_ALL INTEGER,
  BED_OMS INTEGER
);
CREATE INDEX BRANCHPR_BRANCH ON BRANCHPR (ID_BRANCH);
CREATE INDEX BRANCHPR_LPU ON BRANCHPR (ID_LPU);
CREATE SEQUENCE GEN_BRANCHPR_ID;

CREATE TABLE TERR (
  TERR_CODE VARCHAR(5) NOT NULL PRIMARY KEY,
  TERR_NAME VARCHAR(100)
);

CREATE TABLE LST_OPER (
  ID INTEGER NOT NULL PRIMARY KEY,
  NAME VARCHAR(250)
);

CREATE TABLE ANEST (
  ID INTEGER NOT NULL PRIMARY KEY,
  NAME VARCHAR(250)
);

CREATE TABLE COMPOPER (
  ID INTEGER NOT NULL PRIMARY KEY,
  NAME VARCHAR(250)
);

CREATE TABLE NR_PENSION (
  SNILS VARCHAR(14),
  FAMILY VARCHAR(40),
  NAME VARCHAR(40),
  FATHER VARCHAR(40),
  DR TIMESTAMP
);
CREATE INDEX NR_PENSION_SNILS ON NR_PENSION (SNILS);

-- ZARED, the requisites of the fund and the organisations, is made with the outgoing documents.

-- One row per dated reference book (its table's name): a workstation that loads or erases the
-- book holds the row, on an attachment of its own, for as long as it works, so that a second
-- load of the book on another workstation is told so at once instead of waiting on the rows of
-- the first. A row nobody holds names the last workstation that took the book and when.
CREATE TABLE DATED_BOOK_LOADS (
  BOOK VARCHAR(31) NOT NULL PRIMARY KEY,
  HOLDER VARCHAR(255),
  STARTED TIMESTAMP
);

SET TERM ^ ;

CREATE PROCEDURE GETID_BRANCH
RETURNS (RID INTEGER)
AS
BEGIN
  RID = NEXT VALUE FOR GEN_BRANCH_ID;
END^

SET TERM ; ^
