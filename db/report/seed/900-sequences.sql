-- The seed writes its reports, cases and stages with fixed keys; the key sequences continue
-- after them, so that the first report taken in gets a number no seeded row holds.

SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE N BIGINT;
BEGIN
  N = GEN_ID(GEN_REPN, COALESCE((SELECT MAX(REPN) FROM REPORTS), 0) - GEN_ID(GEN_REPN, 0));
  N = GEN_ID(GEN_ID_ILL, COALESCE((SELECT MAX(ID_ILL) FROM STACION), 0) - GEN_ID(GEN_ID_ILL, 0));
  N = GEN_ID(GEN_MTL_ID, COALESCE((SELECT MAX(ID) FROM MTL), 0) - GEN_ID(GEN_MTL_ID, 0));
END^
SET TERM ; ^
