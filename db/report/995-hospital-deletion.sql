-- The deletion of a hospital. It comes after every table that names a hospital.

SET TERM ^ ;

-- Removes a hospital with every row that names it: every report with its register and XML
-- files, departments, licences, calendar exceptions, plans and bed plans, cost books, the
-- staff and departments of its registers (by its codes, unless another hospital has the same
-- code), its codes and its place in the report order. A new hospital under the same number
-- inherits nothing. The caller removes the reports' sanctions in the acts database in the same
-- unit of work and commits both only when this succeeds. The notices of runs that held the
-- hospital (HOSPITAL_INTAKES) go after the commit, in a unit of the caller's own: taken here they
-- would be held, as a running intake's are, for as long as this unit lasts.
CREATE OR ALTER PROCEDURE SP_DELETELPU (PLPU INTEGER)
AS
DECLARE VARIABLE R INTEGER;
BEGIN
  FOR SELECT REPN FROM REPORTS WHERE LPU = :PLPU INTO :R DO
  BEGIN
    EXECUTE PROCEDURE SP_DELETEFROMREESTR (:R);
    DELETE FROM XML_FILES WHERE REPN = :R;
    DELETE FROM REPORTS WHERE REPN = :R;
  END
  DELETE FROM VRACHI WHERE MCOD IN (SELECT M.MCOD FROM LPU_MCOD M WHERE M.LPU_ID = :PLPU
    AND NOT EXISTS (SELECT 1 FROM LPU_MCOD O WHERE O.MCOD = M.MCOD AND O.LPU_ID <> :PLPU));
  DELETE FROM DEPARTAMENT WHERE MCOD IN (SELECT M.MCOD FROM LPU_MCOD M WHERE M.LPU_ID = :PLPU
    AND NOT EXISTS (SELECT 1 FROM LPU_MCOD O WHERE O.MCOD = M.MCOD AND O.LPU_ID <> :PLPU));
  DELETE FROM XML_FILES WHERE LPU_MCOD IN (SELECT M.MCOD FROM LPU_MCOD M WHERE M.LPU_ID = :PLPU
    AND NOT EXISTS (SELECT 1 FROM LPU_MCOD O WHERE O.MCOD = M.MCOD AND O.LPU_ID <> :PLPU));
  DELETE FROM PISTAC WHERE LPU = :PLPU;
  DELETE FROM PLAN_KOEK WHERE LPU = :PLPU;
  DELETE FROM TRAINING_COST WHERE LPU = :PLPU;
  DELETE FROM ONECH_COST WHERE LPU = :PLPU;
  DELETE FROM AVL_MODERN WHERE LPU = :PLPU;
  DELETE FROM MAKED_ECO WHERE LPU_ID = :PLPU;
  DELETE FROM SORT_LPU_TPGG WHERE LPU_ID = :PLPU;
  DELETE FROM BRANCHPR WHERE ID_LPU = :PLPU;
  DELETE FROM BRANCH WHERE ID_LPU = :PLPU;
  DELETE FROM PASS_LPU WHERE LPU_CODE = :PLPU;
  DELETE FROM PASS_POL WHERE LPU_CODE = :PLPU;
  DELETE FROM HOLIDAY_EXCEPT WHERE LPU_CODE = :PLPU;
  DELETE FROM PLAN2MONTH WHERE PLAN_IDX IN (SELECT ID FROM PLANINDEX WHERE LPU = :PLPU);
  DELETE FROM PLANINDEX WHERE LPU = :PLPU;
  DELETE FROM LPU_MCOD WHERE LPU_ID = :PLPU;
  DELETE FROM LPU WHERE ID = :PLPU;
END^

SET TERM ; ^
