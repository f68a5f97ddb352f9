-- The monthly reporting form of in-patient care of the federal fund's order 146.
--
-- The figures of a hospital (or of all hospitals) for the reporting month MON of the year's
-- database, in three groups:
--   plain   round-the-clock care (type of stay 1);
--   _SPD    the day hospitals at a polyclinic and at home (types of stay 2 and 3);
--   _SPST   the day hospital at a hospital (type of stay 4);
-- each as KD (bed days, or patient days of the day hospitals: KDOMS of the stages), CNT
-- (cases: distinct STACION rows) and COST (OCNCOST of the stages). The plain names count the
-- reports of the month (REPORTS.DATE_BEG in month MON); the _ALL names count the year up to
-- and including that month (months 1..MON).
-- Every figure takes the stages of accepted reports (SEE1 = SEE2 = 1) of the compulsory
-- insurance's payment kinds 1 (ОМС), 6 (ВМП) and 7 (rehabilitation), a stage counting under
-- its report's payment kind. INOGOR and INOGOR1 ("0" local, "1" out-of-territory residents)
-- choose the reports by their INOGOR; POLIS (an insurer's code) keeps the cases insured by
-- that insurer when ALLS is 0 and POLIS is not empty; ALLS = 1 takes every insurer.

set term ^ ;

-- The figures of hospital P_LPU, or of all hospitals when P_LPU is NULL.
create procedure ORDER_146_FIGURES (P_LPU integer, MON integer, INOGOR varchar(1), INOGOR1 varchar(1),
  POLIS varchar(4), ALLS integer)
returns (KD integer, KD_ALL integer, CNT integer, CNT_ALL integer,
         KD_SPD integer, KD_SPD_ALL integer, CNT_SPD integer, CNT_SPD_ALL integer,
         KD_SPST integer, KD_SPST_ALL integer, CNT_SPST integer, CNT_SPST_ALL integer,
         COST double precision, COST_ALL double precision, COST_SPD double precision,
         COST_SPD_ALL double precision, COST_SPST double precision, COST_SPST_ALL double precision)
as
begin
  select
      coalesce(sum(iif(x.GRP = 0 and x.M = :MON, x.KD, 0)), 0), coalesce(sum(iif(x.GRP = 0, x.KD, 0)), 0),
      count(distinct iif(x.GRP = 0 and x.M = :MON, x.ID_ILL, null)), count(distinct iif(x.GRP = 0, x.ID_ILL, null)),
      coalesce(sum(iif(x.GRP = 1 and x.M = :MON, x.KD, 0)), 0), coalesce(sum(iif(x.GRP = 1, x.KD, 0)), 0),
      count(distinct iif(x.GRP = 1 and x.M = :MON, x.ID_ILL, null)), count(distinct iif(x.GRP = 1, x.ID_ILL, null)),
      coalesce(sum(iif(x.GRP = 2 and x.M = :MON, x.KD, 0)), 0), coalesce(sum(iif(x.GRP = 2, x.KD, 0)), 0),
      count(distinct iif(x.GRP = 2 and x.M = :MON, x.ID_ILL, null)), count(distinct iif(x.GRP = 2, x.ID_ILL, null)),
      coalesce(sum(iif(x.GRP = 0 and x.M = :MON, x.COST, 0)), 0), coalesce(sum(iif(x.GRP = 0, x.COST, 0)), 0),
      coalesce(sum(iif(x.GRP = 1 and x.M = :MON, x.COST, 0)), 0), coalesce(sum(iif(x.GRP = 1, x.COST, 0)), 0),
      coalesce(sum(iif(x.GRP = 2 and x.M = :MON, x.COST, 0)), 0), coalesce(sum(iif(x.GRP = 2, x.COST, 0)), 0)
    from (select extract(month from r.DATE_BEG) M,
                 case r.TIP_STAC when 1 then 0 when 4 then 2 else 1 end GRP,
                 s.ID_ILL, coalesce(m.KDOMS, 0) KD, coalesce(m.OCNCOST, 0) COST
            from REPORTS r
            join STACION s on s.REPN = r.REPN
            join MTL m on m.ID_ILL = s.ID_ILL and m.OPLAT = r.OPLAT
           where r.SEE1 = 1 and r.SEE2 = 1 and r.OPLAT in (1, 6, 7)
             and (r.LPU = :P_LPU or :P_LPU is null)
             and extract(month from r.DATE_BEG) between 1 and :MON
             and r.INOGOR in (:INOGOR, :INOGOR1)
             and (:ALLS = 1 or coalesce(:POLIS, '') = '' or s.POLIS = :POLIS)) x
    into :KD, :KD_ALL, :CNT, :CNT_ALL, :KD_SPD, :KD_SPD_ALL, :CNT_SPD, :CNT_SPD_ALL,
         :KD_SPST, :KD_SPST_ALL, :CNT_SPST, :CNT_SPST_ALL,
         :COST, :COST_ALL, :COST_SPD, :COST_SPD_ALL, :COST_SPST, :COST_SPST_ALL;
  suspend;
end^

-- One row: the figures of hospital LPU.
create procedure ORDER_146 (LPU integer, MON integer, INOGOR varchar(1), INOGOR1 varchar(1),
  POLIS varchar(4), ALLS integer)
returns (KD integer, KD_ALL integer, CNT integer, CNT_ALL integer,
         KD_SPD integer, KD_SPD_ALL integer, CNT_SPD integer, CNT_SPD_ALL integer,
         KD_SPST integer, KD_SPST_ALL integer, CNT_SPST integer, CNT_SPST_ALL integer,
         COST double precision, COST_ALL double precision, COST_SPD double precision,
         COST_SPD_ALL double precision, COST_SPST double precision, COST_SPST_ALL double precision)
as
begin
  select * from ORDER_146_FIGURES(:LPU, :MON, :INOGOR, :INOGOR1, :POLIS, :ALLS)
    into :KD, :KD_ALL, :CNT, :CNT_ALL, :KD_SPD, :KD_SPD_ALL, :CNT_SPD, :CNT_SPD_ALL,
         :KD_SPST, :KD_SPST_ALL, :CNT_SPST, :CNT_SPST_ALL,
         :COST, :COST_ALL, :COST_SPD, :COST_SPD_ALL, :COST_SPST, :COST_SPST_ALL;
  suspend;
end^

-- One row: the figures of all hospitals.
create procedure ORDER_146_ALL (MON integer, INOGOR varchar(1), INOGOR1 varchar(1), POLIS varchar(4),
  ALLS integer)
returns (KD integer, KD_ALL integer, CNT integer, CNT_ALL integer,
         KD_SPD integer, KD_SPD_ALL integer, CNT_SPD integer, CNT_SPD_ALL integer,
         KD_SPST integer, KD_SPST_ALL integer, CNT_SPST integer, CNT_SPST_ALL integer,
         COST double precision, COST_ALL double precision, COST_SPD double precision,
         COST_SPD_ALL double precision, COST_SPST double precision, COST_SPST_ALL double precision)
as
begin
  select * from ORDER_146_FIGURES(null, :MON, :INOGOR, :INOGOR1, :POLIS, :ALLS)
    into :KD, :KD_ALL, :CNT, :CNT_ALL, :KD_SPD, :KD_SPD_ALL, :CNT_SPD, :CNT_SPD_ALL,
         :KD_SPST, :KD_SPST_ALL, :CNT_SPST, :CNT_SPST_ALL,
         :COST, :COST_ALL, :COST_SPD, :COST_SPD_ALL, :COST_SPST, :COST_SPST_ALL;
  suspend;
end^

-- One row per hospital that has an accepted report of the payment kinds above in months
-- 1..MON of the residences INOGOR1, INOGOR2, ordered by hospital id, with every insurer.
create procedure ORDER_146_SVOD (MON integer, INOGOR1 varchar(1), INOGOR2 varchar(1))
returns (LPU integer, LPU_NAME char(50),
         KD integer, KD_ALL integer, CNT integer, CNT_ALL integer,
         KD_SPD integer, KD_SPD_ALL integer, CNT_SPD integer, CNT_SPD_ALL integer,
         KD_SPST integer, KD_SPST_ALL integer, CNT_SPST integer, CNT_SPST_ALL integer,
         COST double precision, COST_ALL double precision, COST_SPD double precision,
         COST_SPD_ALL double precision, COST_SPST double precision, COST_SPST_ALL double precision)
as
begin
  for select l.ID, cast(substring(coalesce(l.NAME, '') from 1 for 50) as char(50))
        from LPU l
       where exists (select 1 from REPORTS r
                      where r.LPU = l.ID and r.SEE1 = 1 and r.SEE2 = 1 and r.OPLAT in (1, 6, 7)
                        and extract(month from r.DATE_BEG) between 1 and :MON
                        and r.INOGOR in (:INOGOR1, :INOGOR2))
       order by l.ID
        into :LPU, :LPU_NAME
  do
  begin
    select * from ORDER_146_FIGURES(:LPU, :MON, :INOGOR1, :INOGOR2, null, 1)
      into :KD, :KD_ALL, :CNT, :CNT_ALL, :KD_SPD, :KD_SPD_ALL, :CNT_SPD, :CNT_SPD_ALL,
           :KD_SPST, :KD_SPST_ALL, :CNT_SPST, :CNT_SPST_ALL,
           :COST, :COST_ALL, :COST_SPD, :COST_SPD_ALL, :COST_SPST, :COST_SPST_ALL;
    suspend;
  end
end^

set term ; ^
