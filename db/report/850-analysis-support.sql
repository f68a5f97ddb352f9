-- What the register analyses and the analysis reports need of the report database beyond
-- the central tables: the integer domain their counts are cast to, and the population of a
-- hospital or of a hospital group.

CREATE DOMAIN INTGER AS INTEGER;

-- The population served (working, all, non-working) of the hospital P_LPU, or of the hospitals
-- of the group P_LPU_GRPS; -1 in either selects nothing by it. Empty columns count as 0.
SET TERM ^ ;
CREATE PROCEDURE GET_PLS_COUNT (P_LPU INTEGER, P_LPU_GRPS INTEGER)
RETURNS (CNT BIGINT)
AS
BEGIN
  SELECT COALESCE(SUM(COALESCE(L.PPLWORK, 0) + COALESCE(L.PPLALL, 0) + COALESCE(L.PPLNWORK, 0)), 0)
    FROM LPU L
   WHERE (L.ID = :P_LPU AND :P_LPU > 0) OR (L.LPU_GRPS = :P_LPU_GRPS AND :P_LPU_GRPS > 0)
    INTO :CNT;
  SUSPEND;
END^
SET TERM ; ^
