-- Texts of a case's expert-review kind (STACION.EXPERT, one digit: the sum of 4 МЭК, 1 МЭЭ and
-- 2 ЭКМП): the patient lists of the analyses show them beside each case.

CREATE TABLE EXPERT_LOCKUP (
  ID CHAR(1) NOT NULL PRIMARY KEY,
  EXPERT_TEXT VARCHAR(20)
);
INSERT INTO EXPERT_LOCKUP (ID, EXPERT_TEXT) VALUES ('1', 'МЭЭ');
INSERT INTO EXPERT_LOCKUP (ID, EXPERT_TEXT) VALUES ('2', 'ЭКМП');
INSERT INTO EXPERT_LOCKUP (ID, EXPERT_TEXT) VALUES ('3', 'МЭЭ+ЭКМП');
INSERT INTO EXPERT_LOCKUP (ID, EXPERT_TEXT) VALUES ('4', 'МЭК');
INSERT INTO EXPERT_LOCKUP (ID, EXPERT_TEXT) VALUES ('5', 'МЭК+МЭЭ');
INSERT INTO EXPERT_LOCKUP (ID, EXPERT_TEXT) VALUES ('6', 'МЭК+ЭКМП');

GRANT SELECT ON EXPERT_LOCKUP TO PUBLIC;

-- The deceased search looks a person's cases up by policy number as well as by name.
CREATE INDEX IX_STACION_NUMBER ON STACION (NUMBER);
