-- Look-up and price books read by the viewers of a case's treatment stages.

-- Examination and treatment standards of a stage.
CREATE TABLE STANDART (
  MYKEY SMALLINT NOT NULL PRIMARY KEY,
  NAME VARCHAR(250)
);

-- Outcome of a stay.
CREATE TABLE ISHOD_LECE (
  MYKEY SMALLINT NOT NULL PRIMARY KEY,
  NAME VARCHAR(100)
);

-- Price of one bed day by bed profile, age group ('В' adults, 'Д' children) and type of stay,
-- one column per hospital level; the *_G columns are for hospitals of the state list.
CREATE TABLE KOIKI14 (
  TIP_KOIKI INTEGER NOT NULL,
  VOZR CHAR(1) NOT NULL,
  TS SMALLINT NOT NULL,
  DATEFROM DATE NOT NULL,
  DATETO DATE,
  R_UR NUMERIC(15,2),
  S_UR NUMERIC(15,2),
  G_UR NUMERIC(15,2),
  K_UR NUMERIC(15,2),
  R_UR_G NUMERIC(15,2),
  G_UR_G NUMERIC(15,2),
  K_UR_G NUMERIC(15,2)
);

-- Prices of the clinical-statistical groups of the 2015 scheme.
CREATE TABLE KSG15_COST (
  KSG_ID INTEGER NOT NULL,
  TS SMALLINT NOT NULL,
  DATEBEG DATE,
  DATEEND DATE,
  R_UR NUMERIC(15,2),
  G_UR NUMERIC(15,2),
  K_UR NUMERIC(15,2),
  F_UR NUMERIC(15,2)
);

-- Prices of the clinical-statistical groups of the 2014 scheme.
CREATE TABLE KSG_COST14 (
  KSG_ID INTEGER NOT NULL,
  KSG INTEGER,
  TS SMALLINT NOT NULL,
  DATEFROM DATE,
  DATETO DATE,
  R_UR NUMERIC(15,2),
  S_UR NUMERIC(15,2),
  G_UR NUMERIC(15,2),
  K_UR NUMERIC(15,2)
);

GRANT SELECT ON STANDART TO PUBLIC;
GRANT SELECT ON ISHOD_LECE TO PUBLIC;
GRANT SELECT ON KOIKI14 TO PUBLIC;
GRANT SELECT ON KSG15_COST TO PUBLIC;
GRANT SELECT ON KSG_COST14 TO PUBLIC;
