-- What the intake's cost and summary sections read of a taken-in report: the closing
-- recount of a report row, the per-patient costs the hospital's register is compared with,
-- and the plan table of the hospital's month.

set term ^ ;

-- The report's sums as its stored stages give them: SUM_DBF the computed cost of the stages of
-- the report's payment kind, SUMM the same without the one-channel part. A report none of whose
-- stages got a cost (every case under МЭК, or no stage of its kind) computed 0.00, not nothing.
create or alter procedure UP_REPORTS (P_REPN integer)
as
begin
  update REPORTS r
    set r.SUM_DBF = coalesce((select sum(m.OCNCOST) from MTL m where m.REPN = r.REPN and m.OPLAT = r.OPLAT), 0),
        r.SUMM = coalesce((select sum(m.OCNCOST - coalesce(m.ONECH_COST, 0)) from MTL m
                           where m.REPN = r.REPN and m.OPLAT = r.OPLAT), 0)
    where r.REPN = :P_REPN;
end^

-- One row per patient of up to four reports with the fund's cost of the patient (its stages of
-- the report's payment kind); unused report slots are 0.
create or alter procedure SP_ANALIZ (REPN1 integer, REPN2 integer, REPN3 integer, REPN4 integer)
returns (ID_ILL integer, NOMIB varchar(20), FAMILY varchar(40), NAME varchar(40), FATHER varchar(40),
         MTLCOSTMTL numeric(15,2))
as
begin
  -- A case is one row of STACION: its stages are summed by its key, so that the names are
  -- sorted once (grouping by them sorted them a second time).
  for select s.ID_ILL, s.NOMIB, s.FAMILY, s.NAME, s.FATHER,
             coalesce((select sum(m.OCNCOST) from MTL m where m.ID_ILL = s.ID_ILL and m.OPLAT = r.OPLAT), 0)
      from STACION s
      join REPORTS r on r.REPN = s.REPN
      where s.REPN in (:REPN1, :REPN2, :REPN3, :REPN4) and s.REPN <> 0
      order by s.FAMILY, s.NAME, s.FATHER, s.ID_ILL
      into :ID_ILL, :NOMIB, :FAMILY, :NAME, :FATHER, :MTLCOSTMTL
  do
    suspend;
end^

-- The execution of the hospital's plan for the month of the given reports: planned bed days and
-- costs (the plan of the hospital, payment kind and type of stay of the first report given, for
-- its month), presented bed days and base-tariff costs of all the reports, of the local
-- (REPN_M*) and of the out-of-territory (REPN_I*) ones, the per cent of the plan and the cost of
-- one bed day. Unused report slots are 0. Always one row; figures without a base are 0.
create or alter procedure PRINT_SUMMARY (REPN_M1 integer, REPN_M2 integer, REPN_M3 integer, REPN_M4 integer,
                                         REPN_I1 integer, REPN_I2 integer, REPN_I3 integer, REPN_I4 integer)
returns (KD_MZ integer, KD_PR integer, KD_PR_M integer, KD_PR_I integer, KD_PRC numeric(15,2),
         COST_MZ numeric(15,2), COST_PR numeric(15,2), COST_PR_M numeric(15,2), COST_PR_I numeric(15,2),
         COST_PR_PRC numeric(15,2),
         COST_KD_MZ numeric(15,2), COST_KD_PR numeric(15,2), COST_KD_PR_M numeric(15,2),
         COST_KD_PR_I numeric(15,2), COST_KD_PRC numeric(15,2))
as
declare variable LPU integer;
declare variable OPLAT smallint;
declare variable TS smallint;
declare variable MON smallint;
declare variable FIRST_REPN integer;
begin
  FIRST_REPN = iif(REPN_M1 <> 0, REPN_M1, REPN_I1);
  select r.LPU, r.OPLAT, r.TIP_STAC, extract(month from r.DATE_END) from REPORTS r where r.REPN = :FIRST_REPN
    into :LPU, :OPLAT, :TS, :MON;

  select coalesce(sum(coalesce(pm.RY_M, 0) + coalesce(pm.SY_M, 0) + coalesce(pm.GY_M, 0) + coalesce(pm.KY_M, 0)), 0),
         coalesce(sum(coalesce(pm.SUM_R, 0) + coalesce(pm.SUM_S, 0) + coalesce(pm.SUM_G, 0) + coalesce(pm.SUM_K, 0)), 0)
    from PLANINDEX p
    join PLAN2MONTH pm on pm.PLAN_IDX = p.ID and pm.N_MONTH = :MON
    where p.LPU = :LPU and p.OPLAT = :OPLAT and p.TS = :TS
    into :KD_MZ, :COST_MZ;

  select coalesce(sum(m.KDOMS), 0), coalesce(sum(m.OCNCOST - coalesce(m.ONECH_COST, 0)), 0)
    from MTL m join REPORTS r on r.REPN = m.REPN
    where m.REPN in (:REPN_M1, :REPN_M2, :REPN_M3, :REPN_M4) and m.REPN <> 0 and m.OPLAT = r.OPLAT
    into :KD_PR_M, :COST_PR_M;
  select coalesce(sum(m.KDOMS), 0), coalesce(sum(m.OCNCOST - coalesce(m.ONECH_COST, 0)), 0)
    from MTL m join REPORTS r on r.REPN = m.REPN
    where m.REPN in (:REPN_I1, :REPN_I2, :REPN_I3, :REPN_I4) and m.REPN <> 0 and m.OPLAT = r.OPLAT
    into :KD_PR_I, :COST_PR_I;
  KD_PR = KD_PR_M + KD_PR_I;
  COST_PR = COST_PR_M + COST_PR_I;

  -- Quotients are taken to six places and then rounded, never cut at the operands' scale.
  KD_PRC = iif(KD_MZ > 0, cast(KD_PR * 100.000000 / KD_MZ as numeric(15,2)), 0);
  COST_PR_PRC = iif(COST_MZ > 0, cast(COST_PR * 100.0000 / COST_MZ as numeric(15,2)), 0);
  COST_KD_MZ = iif(KD_MZ > 0, cast(COST_MZ * 1.0000 / KD_MZ as numeric(15,2)), 0);
  COST_KD_PR = iif(KD_PR > 0, cast(COST_PR * 1.0000 / KD_PR as numeric(15,2)), 0);
  COST_KD_PR_M = iif(KD_PR_M > 0, cast(COST_PR_M * 1.0000 / KD_PR_M as numeric(15,2)), 0);
  COST_KD_PR_I = iif(KD_PR_I > 0, cast(COST_PR_I * 1.0000 / KD_PR_I as numeric(15,2)), 0);
  COST_KD_PRC = iif(COST_KD_MZ > 0, cast(COST_KD_PR * 100.0000 / COST_KD_MZ as numeric(15,2)), 0);
  suspend;
end^

set term ; ^
