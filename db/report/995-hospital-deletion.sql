-- The deletion of a hospital. It comes after every table that names a hospital.

-- The federal codes of the registers (LPU_MCOD) that name one hospital only. What the registers
-- brought under such a code (its doctors, departments with their bed profiles, package
-- invoices) is that hospital's own; under a code two hospitals share it is neither's alone.
CREATE OR ALTER VIEW LPU_OWN_MCOD (LPU_ID, MCOD) AS
  SELECT M.LPU_ID, M.MCOD FROM LPU_MCOD M
  WHERE NOT EXISTS (SELECT 1 FROM LPU_MCOD O WHERE O.MCOD = M.MCOD AND O.LPU_ID <> M.LPU_ID);

SET TERM ^ ;

-- Removes the federal codes of hospital PLPU with what the registers brought under the codes it
-- alone holds: the doctors, the departments with their bed profiles and the package invoices,
-- except an invoice of a report still in the database, which goes with its report. Nothing is
-- left under a code once no hospital names it: no window and no deletion would reach it then.
CREATE OR ALTER PROCEDURE SP_DELETELPU_MCOD (PLPU INTEGER)
AS
BEGIN
  DELETE FROM VRACHI WHERE MCOD IN (SELECT MCOD FROM LPU_OWN_MCOD WHERE LPU_ID = :PLPU);
  DELETE FROM PROFILE_LIST WHERE DEP_CODE IN (SELECT D.DEP_CODE FROM DEPARTAMENT D
    WHERE D.MCOD IN (SELECT MCOD FROM LPU_OWN_MCOD WHERE LPU_ID = :PLPU));
  DELETE FROM DEPARTAMENT WHERE MCOD IN (SELECT MCOD FROM LPU_OWN_MCOD WHERE LPU_ID = :PLPU);
  DELETE FROM XML_FILES X WHERE X.LPU_MCOD IN (SELECT MCOD FROM LPU_OWN_MCOD WHERE LPU_ID = :PLPU)
    AND NOT EXISTS (SELECT 1 FROM REPORTS R WHERE R.REPN = X.REPN);
  DELETE FROM LPU_MCOD WHERE LPU_ID = :PLPU;
END^

-- Removes a hospital with every row that names it: every report with its register and XML
-- files, departments, licences, calendar exceptions, plans and bed plans, cost books, its codes
-- with the staff, departments and invoices of its registers (SP_DELETELPU_MCOD) and its place in
-- the report order. A new hospital under the same number inherits nothing. The caller removes
-- the reports' sanctions in the acts database in the same unit of work and commits both only
-- when this succeeds. The notices of runs that held the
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
  EXECUTE PROCEDURE SP_DELETELPU_MCOD (:PLPU);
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
  DELETE FROM LPU WHERE ID = :PLPU;
END^

SET TERM ; ^
