-- The identification database: the answers of the insured-persons exchange about the patients
-- the fund asked for, one row per answer. The fund's exchange fills it; Tolvek only reads it
-- (`CSbase` of tolvek.ini), to identify the out-of-territory cases of the packages it takes in:
-- the answers about a patient (by the patient's name and birth date, or for a new-born by the
-- representative's) from the oldest to the newest, each with the insurance it found and how long
-- it holds.

CREATE TABLE PACIENT (
  -- The patient asked for.
  FAM VARCHAR(40),
  IM VARCHAR(40),
  OT VARCHAR(40),
  DR DATE,
  -- The representative of a patient without documents of his own (a new-born).
  FAM_P VARCHAR(40),
  IM_P VARCHAR(40),
  OT_P VARCHAR(40),
  DR_P DATE,
  -- The insurance found: the territory (OKATO) of the insurer, the policy's series and number,
  -- the identity document's series and number, the dates the insurance holds from and to.
  TERR_OMS VARCHAR(5),
  SPOLIS VARCHAR(20),
  NPOLIS VARCHAR(20),
  DOCSER VARCHAR(10),
  DOCNUM VARCHAR(20),
  DATE_1 DATE,
  DATE_2 DATE,
  -- The exchange's answer code (1, 2 or 3: how the intake takes the insurance found), the date
  -- of the answer, and the file of the exchange it came in.
  ANSWER CHAR(1),
  DATE_EDIT DATE,
  NAME_REPLY VARCHAR(100)
);

-- The two ways the intake looks a patient up.
CREATE INDEX IX_PACIENT_PERSON ON PACIENT (FAM, IM, DR);
CREATE INDEX IX_PACIENT_REPRESENTATIVE ON PACIENT (FAM_P, IM_P, DR_P);
