-- The control checks of the intake over the stays of up to four reports: one row per stay
-- of the report's payment kind (and per budget-paid stay), with its error flags and the
-- reference values the checks compare. Flags are "1" when the finding holds, "0" otherwise.
-- A flag that needs a reference book stays "0" while that book is empty, so that a database
-- whose books have not been loaded yet does not turn every case down; PROVERKI_OFF_CHECKS
-- names those checks, and the ones that never fire here, for the act's warnings.

set term ^ ;

-- Service lines of a stay with their error: 1 a service code the tariffs do not know, 2 no
-- count given, 0 none. Lines with an error come first.
create or alter procedure CHECK_MTLUSL (P_ID_ILL integer, P_NOM_MTL integer)
returns (ERR smallint, USLUG varchar(20), KOLVO integer, DOKAZ date)
as
begin
  for select u.USLUG, u.KOLVO, u.DOKAZ,
             iif(trim(coalesce(u.USLUG, '')) = ''
                 or not exists (select 1 from USL_COST c where c.USLUG = trim(u.USLUG)), 1,
                 iif(coalesce(u.KOLVO, 0) <= 0, 2, 0)) as E
      from MTLUSL u
      where u.ID_ILL = :P_ID_ILL and u.NOM_MTL = :P_NOM_MTL
      order by 4 desc, u.USLUG
      into :USLUG, :KOLVO, :DOKAZ, :ERR
  do
    suspend;
end^

-- The ICD-10 findings for one diagnosis: not an existing code, not paid under compulsory
-- insurance, not for the patient's sex, not for the patient's age (adults from 18). An empty
-- diagnosis or one missing from the directory gives only the first (or nothing when empty).
create or alter procedure PROVERKI_DIAG (DIAG varchar(7), POL smallint, AGE integer)
returns (NO_CODE varchar(1), NOT_PAID varchar(1), SEX_ERR varchar(1), AGE_ERR varchar(1))
as
  declare variable d varchar(7);
  declare variable oms varchar(1);
  declare variable oms_vz varchar(1);
  declare variable oms_d varchar(1);
  declare variable m varchar(1);
  declare variable f varchar(1);
begin
  NO_CODE = '0'; NOT_PAID = '0'; SEX_ERR = '0'; AGE_ERR = '0';
  d = upper(replace(replace(trim(coalesce(DIAG, '')), '*', ''), '+', ''));
  if (d <> '') then
  begin
    if (not exists (select 1 from NOZOLOG n where n.CODE = :d)) then
      NO_CODE = '1';
    else
    begin
      select first 1 upper(trim(coalesce(n.OMS, ''))), upper(trim(coalesce(n.OMS_VZ, ''))),
             upper(trim(coalesce(n.OMS_D, ''))), upper(trim(coalesce(n.M, ''))), upper(trim(coalesce(n.F, '')))
        from NOZOLOG n where n.CODE = :d
        into :oms, :oms_vz, :oms_d, :m, :f;
      NOT_PAID = iif(oms in ('1', 'T'), '0', '1');
      SEX_ERR = iif((POL = 1 and m not in ('1', 'T')) or (POL = 2 and f not in ('1', 'T')), '1', '0');
      AGE_ERR = iif((AGE >= 18 and oms_vz not in ('1', 'T')) or (AGE < 18 and oms_d not in ('1', 'T')), '1', '0');
    end
  end
  suspend;
end^

-- 1 when the hospital does not work on the day: a day off of the calendar (it lists the
-- weekends too, without the Saturdays worked) that the hospital has not declared a working
-- day, or a day the hospital has declared off.
create or alter procedure PROVERKI_DAY_OFF (LPU integer, D date)
returns (OFF smallint)
as
begin
  OFF = 0;
  if (D is not null) then
  begin
    if (exists (select 1 from HOLIDAY_EXCEPT e where e.LPU_CODE = :LPU and e.EXCEPT_DAY = :D and e.DAY_TYPE = 2)) then
      OFF = 1;
    else if (exists (select 1 from HOLIDAY h where h.HOLIDAY = :D)
             and not exists (select 1 from HOLIDAY_EXCEPT e
                             where e.LPU_CODE = :LPU and e.EXCEPT_DAY = :D and e.DAY_TYPE = 1)) then
      OFF = 1;
  end
  suspend;
end^

-- "1" when the hospital holds no licence of the kind asked (1 compulsory insurance, 2 budget;
-- a licence of kind 3 serves both) for the bed profile, the type of stay and the age group
-- ("В" adults, "Д" children; a licence of group "О" covers both) over the whole period. A
-- licence row that leaves its age group or kind empty is not held to it.
create or alter procedure PROV_LIC (LPU integer, TIP_STAC integer, VOZRAST char(1), PROF_CODE integer,
                                    D_BEG date, D_END date, MZ smallint)
returns (ERR char(1))
as
begin
  ERR = iif(exists (select 1 from PASS_LPU p
                    where p.LPU_CODE = :LPU and p.TIP_STAC = :TIP_STAC and p.PROF_CODE = :PROF_CODE
                      and (trim(coalesce(p.VOZRAST, '')) in ('', 'О') or p.VOZRAST = :VOZRAST)
                      and (p.MZ is null or p.MZ = 3 or p.MZ = :MZ)
                      and p.DATE_BEG <= :D_BEG and p.DATE_END >= :D_END), '0', '1');
  suspend;
end^

-- The act's lines about the checks of SP_PROVERKI that cannot find anything in this database:
-- those whose reference book is empty, those whose input the database does not keep, and those
-- made in part only. The intake writes them once per run, so that a missing book never turns
-- checks off unseen.
create or alter procedure PROVERKI_OFF_CHECKS
returns (LINE varchar(250))
as
  declare variable book varchar(30);
  declare variable check_name varchar(120);
begin
  for select b.BOOK, b.CHECK_NAME from (
        select 'NOZOLOG' as BOOK, 'диагнозов по МКБ-10' as CHECK_NAME, 1 as N from RDB$DATABASE
          where not exists (select 1 from NOZOLOG n where n.CODE is not null)
        union all select 'VETERAN', 'по реестру ветеранов ВОВ', 2 from RDB$DATABASE
          where not exists (select 1 from VETERAN)
        union all select 'V004', 'специальности врача', 3 from RDB$DATABASE
          where not exists (select 1 from V004)
        union all select 'FED_TO_ZARED', 'профиля койки по профилю мед.помощи', 4 from RDB$DATABASE
          where not exists (select 1 from FED_TO_ZARED)
        union all select 'LPU_MCOD', 'медицинской организации прикрепления', 5 from RDB$DATABASE
          where not exists (select 1 from LPU_MCOD)
        union all select 'HOLIDAY', 'дат в выходные дни', 6 from RDB$DATABASE
          where not exists (select 1 from HOLIDAY)
        union all select 'PLANINDEX', 'плана ЛПУ по профилю и уровню', 7 from RDB$DATABASE
          where not exists (select 1 from PLANINDEX)
        union all select 'VMP', 'услуг метода ВМП', 8 from RDB$DATABASE
          where not exists (select 1 from VMP)
        union all select 'MES_IT', 'срока интенсивной терапии по МЭС интенсивной терапии', 9 from RDB$DATABASE
          where not exists (select 1 from MES_IT)) b
      order by b.N
      into :book, :check_name
  do
  begin
    LINE = 'Проверка ' || trim(check_name) || ' не выполнялась: справочник ' || trim(book) || ' пуст';
    suspend;
  end
  -- Kept so by decision: this database holds no drug data and no list of the specialities
  -- compulsory insurance excludes, every stay carries its standard's code, a joint stay with
  -- an older child is the sanction of the first pass, and the days off of admission, transfer
  -- and discharge are checked for day hospitals only.
  LINE = 'Проверка данных о лекарственных препаратах не выполнялась: эти данные в базе не ведутся'; suspend;
  LINE = 'Проверка специальности, недопустимой в системе ОМС, не выполнялась: эти данные в базе не ведутся'; suspend;
  LINE = 'Проверка наличия МЭС по основному заболеванию не выполнялась: эти данные в базе не ведутся'; suspend;
  LINE = 'Проверка совместного нахождения с ребёнком старше 4 лет выполнялась только как санкция МЭК'; suspend;
  LINE = 'Проверка дат поступления, перевода и выписки в выходные дни выполнялась только для дневных стационаров'; suspend;
end^

-- The one-character columns are varchar(1): a char(1) of this UTF8 database is four bytes that
-- the engine pads and measures on each of the moves a value makes from the body to the client,
-- which made handing out the flags cost as much as computing them.
create or alter procedure SP_PROVERKI (REPN1 integer, REPN2 integer, REPN3 integer, REPN4 integer)
returns (
  ID_ILL integer, NOMMTL integer, NOMIB varchar(50),
  FAMILY varchar(40), NAME varchar(40), FATHER varchar(40),
  DR date, DIN_STAC date, DOUT_STAC date, STARTD date, FINISH date,
  OPLAT integer, VIDMTL smallint, KOD_MES varchar(16), STAC_DIAG varchar(7),
  NOZOLOG varchar(255), VOZ varchar(1), UR_R varchar(1), UR_G varchar(1), UR_K varchar(1),
  MES_ACC varchar(255), ACCOMP varchar(255), ACC_NOZ varchar(1500),
  ACC_URR varchar(100), ACC_URG varchar(100), ACC_URK varchar(100),
  MES_ERR varchar(20), RAION varchar(20), COMP_NAME varchar(80),
  SERIA varchar(9), NUMBER varchar(25),
  SUM_MEK numeric(15,2), COST_SF numeric(15,2), DATE_REP date, P_TS smallint,
  LPU_MCOD integer, MCOD varchar(6), H_SMOOK varchar(10), H_SMOCOD varchar(6), REPN integer,
  PRVS integer, PRVS_ERR smallint, PROF_ERR smallint, P_BED smallint, PR_FED smallint,
  LEKAR_ERR varchar(75), DIAGGRP_ERR smallint,
  TALON_ERR varchar(1), OSH47 varchar(1), OSH48 varchar(1), CNT_USL_ERR varchar(1),
  CONVOY_AGE_ERR varchar(1), P_VOZRAST integer, OSH_POVTOR smallint, OSH49 varchar(1),
  NOVOR varchar(9), ECO_ERR varchar(7), PLAN_ERR varchar(100), PLAN_ERR2 varchar(1),
  OSH1 varchar(1), OSH2 varchar(1), OSH3 varchar(1), OSH4 varchar(1), OSH5 varchar(1), OSH6 varchar(1),
  OSH7 varchar(1), OSH8 varchar(1), OSH10 varchar(1), OSH11 varchar(1), OSH12 varchar(1), OSH14 varchar(1),
  OSH15 varchar(1), OSH16 varchar(1), OSH17 varchar(1), OSH18 varchar(1), OSH19 varchar(1), OSH20 varchar(1),
  OSH21_1 varchar(1), OSH21_2 varchar(1), OSH21_3 varchar(1), OSH21_4 varchar(1),
  OSH22_1 varchar(1), OSH22_2 varchar(1), OSH22_3 varchar(1), OSH22_4 varchar(1),
  OSH23_1 varchar(1), OSH23_2 varchar(1), OSH23_3 varchar(1), OSH23_4 varchar(1),
  OSH24_1 varchar(1), OSH24_2 varchar(1), OSH24_3 varchar(1), OSH24_4 varchar(1),
  OSH27 varchar(1), OSH32 varchar(1), OSH33 varchar(1), OSH34 varchar(1), OSH35 varchar(1), OSH36 varchar(1),
  OSH37 varchar(1), OSH38 varchar(1), OSH39 varchar(1), OSH40 varchar(1), OSH41 varchar(1), OSH42 varchar(1),
  OSH43 varchar(1), OSH45 varchar(1), OSH_VOV varchar(1),
  OSH_PAR0 integer, OSH_PAR1 integer, OSH_PAR2 integer, OSH_PAR3 integer,
  OSH_PAR4 integer, OSH_PAR5 integer, OSH_PAR6 integer, OSH_PAR7 integer,
  POL smallint, H_VPOLIS smallint, H_DOCSER varchar(10), H_DOCNUM varchar(10), H_FDOCS integer,
  KOL integer, OSH25 varchar(1), MTRERR4 varchar(1), MTRERR5 varchar(1), MTRERR7 varchar(1), MTRERR10 varchar(1),
  PR_FAM varchar(40), PR_IM varchar(40), PR_OT varchar(40), PR_DR date)
as
  declare variable zero_date date = '1899-12-30';
  declare variable polis varchar(4);
  declare variable dokument smallint;
  declare variable stac_diags varchar(7);
  declare variable pol_obl varchar(4);
  declare variable obl smallint;
  declare variable s_res smallint;
  declare variable s_ishod smallint;
  declare variable lpu integer;
  declare variable urov varchar(5);
  declare variable oms integer;
  declare variable stan_obsl smallint;
  declare variable stan_lecen smallint;
  declare variable kash_mes smallint;
  declare variable res_lechen smallint;
  declare variable ishod_lece smallint;
  declare variable kuracia smallint;
  declare variable extren smallint;
  declare variable interrupt smallint;
  declare variable intensiv smallint;
  declare variable kod_mes_it varchar(15);
  declare variable profile integer;
  declare variable append smallint;
  declare variable app_kd smallint;
  declare variable i integer;
  declare variable acc varchar(7);
  declare variable acc_mes varchar(16);
  declare variable a_noz varchar(255);
  declare variable a_r varchar(1);
  declare variable a_g varchar(1);
  declare variable a_k varchar(1);
  declare variable first_start date;
  declare variable last_finish date;
  declare variable last_res smallint;
  declare variable last_ishod smallint;
  declare variable prev_finish date;
  declare variable n integer;
  declare variable m_start date;
  declare variable m_finish date;
  declare variable m_nom integer;
  declare variable broken_chain varchar(1);
  declare variable broken_numbers varchar(1);
  declare variable srok integer;
  declare variable mtl_id integer;
  declare variable vov smallint;
  declare variable tal_d date;
  declare variable vmp_met integer;
  declare variable pr_oms integer;
  declare variable bed_name varchar(100);
  declare variable icd_loaded smallint;
  declare variable veterans_loaded smallint;
  declare variable specialities_loaded smallint;
  declare variable spec_book varchar(10);
  declare variable eco_stages varchar(20);
  declare variable mes_level varchar(1);
  declare variable plan_idx integer;
  declare variable plan_found smallint;
  declare variable off smallint;
  declare variable service_day date;
  declare variable acc1 varchar(7);
  declare variable acc2 varchar(7);
  declare variable acc3 varchar(7);
  declare variable f_status smallint;
  declare variable date_n date;
  declare variable date_e date;
  declare variable vr_spec varchar(9);
  declare variable pr_nov smallint;
  declare variable rep_beg date;
  declare variable stay_fed smallint;
  declare variable prev_cases integer;
  declare variable prev_sanctioned integer;
  declare variable lpus_loaded smallint;
  declare variable mes_acc1 varchar(16);
  declare variable mes_acc2 varchar(16);
  declare variable mes_acc3 varchar(16);
  declare variable case_id integer;
  declare variable new_case smallint;
  declare variable m_vidmtl smallint;
  declare variable m_cost numeric(18,2);
  declare variable m_res smallint;
  declare variable m_ishod smallint;
  declare variable case_cost numeric(18,2);
  -- Values found for a key and kept while the next rows ask for the same key: the rows of a
  -- report come by case, and most of a hospital's cases share their hospital, insurer,
  -- attachment, bed profile and doctor's speciality.
  declare variable mcod_lpu integer;
  declare variable lpu_mcod_of integer;
  declare variable comp_known smallint = 0;
  declare variable comp_polis varchar(4);
  declare variable comp_obl varchar(4);
  declare variable comp_smocod varchar(6);
  declare variable comp_name_of varchar(80);
  declare variable comp_smook varchar(10);
  declare variable comp_osh20 varchar(1);
  declare variable fed_known smallint = 0;
  declare variable fed_key integer;
  declare variable fed_first smallint;
  declare variable prvs_known smallint = 0;
  declare variable prvs_key integer;
  declare variable prvs_missing smallint;
  declare variable attach_known smallint = 0;
  declare variable attach_key varchar(6);
  declare variable attach_missing varchar(1);
  declare variable plan_known smallint = 0;
  declare variable plan_lpu integer;
  declare variable plan_oplat integer;
  declare variable plan_ts smallint;
  declare variable plan_any smallint;
  declare variable acc_written smallint = 0;
  declare variable acc_diag_found smallint = 0;
  declare variable stay_flags_set smallint = 0;
begin
  -- Books that have no rows yet give no findings.
  icd_loaded = iif(exists (select 1 from NOZOLOG n where n.CODE is not null), 1, 0);
  veterans_loaded = iif(exists (select 1 from VETERAN), 1, 0);
  specialities_loaded = iif(exists (select 1 from V004), 1, 0);
  lpus_loaded = iif(exists (select 1 from LPU_MCOD), 1, 0);
  -- What no row changes, and what only some rows fill: given here once, and cleared again only
  -- after a row that filled it (the procedure's work goes mostly into giving values, a statement
  -- each, to the columns of every row).
  LEKAR_ERR = ''; OSH47 = '0';
  OSH2 = '0'; OSH3 = '0'; OSH4 = '0'; OSH5 = '0'; OSH6 = '0'; OSH7 = '0';
  OSH8 = '0'; OSH10 = '0'; OSH11 = '0'; OSH14 = '0'; OSH15 = '0'; OSH16 = '0';
  MES_ACC = ''; ACCOMP = ''; ACC_NOZ = ''; ACC_URR = ''; ACC_URG = ''; ACC_URK = ''; OSH33 = '0';
  OSH21_1 = '0'; OSH21_2 = '0'; OSH21_3 = '0'; OSH21_4 = '0';
  OSH22_1 = '0'; OSH22_2 = '0'; OSH22_3 = '0'; OSH22_4 = '0';
  OSH23_1 = '0'; OSH23_2 = '0'; OSH23_3 = '0'; OSH23_4 = '0';
  OSH24_1 = '0'; OSH24_2 = '0'; OSH24_3 = '0'; OSH24_4 = '0';
  for select s.ID_ILL, m.NOM_MTL, s.NOMIB, s.FAMILY, s.NAME, s.FATHER, nullif(s.DR, :zero_date),
             cast(s.IN_STAC as date), cast(s.OUT_STAC as date), m.STARTD, m.FINISH,
             m.OPLAT, coalesce(m.VIDMTL, 0), coalesce(trim(m.KOD_MES), ''), coalesce(trim(m.STAC_DIAG), ''),
             s.RAION, s.SERIA, s.NUMBER, coalesce(s.SUM_MEK, -1), cast(r.DATE_END as date), r.TIP_STAC,
             s.MCOD, s.REPN, coalesce(nullif(trim(s.NOVOR), ''), '0'), s.POLIS, s.POL, s.DOKUMENT, s.D_NOMBER, s.POL_OBL, s.OBL,
             s.VOZRAST, s.SRES_LECHEN, s.SISHOD_LECE, s.STAC_DIAGS, r.LPU, l.UROV, lk.OMS,
             m.STAN_OBSL, m.STAN_LECEN, m.KASH_MES, m.RES_LECHEN, m.ISHOD_LECE, m.KURACIA, m.EXTREN,
             m.INTERRUPT, m.INTENSIV, m.KOD_MES_IT, m.PROFILE, m.APPEND, m.APP_KD, m.ID,
             s.VOV, s.TAL_D, m.VMP_MET, m.PR_FED, coalesce(m.PR_OMS, lk.OMS), lk.PROFIL,
             coalesce(m.PRVS, 0), m.TIP_VRSPR,
             s.VPOLIS, s.D_SERIA, coalesce(s.F_DOCS, 0), s.F_STATUS, s.DATE_N, s.DATE_E, m.VR_SPEC, s.PR_NOV,
             cast(r.DATE_BEG as date), m.ACCOMP1, m.ACCOMP2, m.ACCOMP3, m.MES_ACC1, m.MES_ACC2, m.MES_ACC3
      from STACION s
      join REPORTS r on r.REPN = s.REPN
      -- Joined from the report's cases whatever the indexes' statistics say (an inner join let
      -- the optimizer read every stage of the year first); the payment condition below keeps
      -- only cases that have stages.
      left join MTL m on m.ID_ILL = s.ID_ILL
      left join LPU l on l.ID = r.LPU
      left join LST_KOIKI lk on lk.TIP = m.PROFILE
      -- Stays of the report's payment kind, and the budget-paid ones, which the checks treat apart.
      where s.REPN in (:REPN1, :REPN2, :REPN3, :REPN4) and s.REPN > 0 and (m.OPLAT = r.OPLAT or m.OPLAT = 2)
      order by s.ID_ILL, m.NOM_MTL, m.ID
      into :ID_ILL, :NOMMTL, :NOMIB, :FAMILY, :NAME, :FATHER, :DR,
           :DIN_STAC, :DOUT_STAC, :STARTD, :FINISH,
           :OPLAT, :VIDMTL, :KOD_MES, :STAC_DIAG,
           :RAION, :SERIA, :NUMBER, :SUM_MEK, :DATE_REP, :P_TS,
           :MCOD, :REPN, :NOVOR, :polis, :POL, :dokument, :H_DOCNUM, :pol_obl, :obl,
           :P_VOZRAST, :s_res, :s_ishod, :stac_diags, :lpu, :urov, :oms,
           :stan_obsl, :stan_lecen, :kash_mes, :res_lechen, :ishod_lece, :kuracia, :extren,
           :interrupt, :intensiv, :kod_mes_it, :profile, :append, :app_kd, :mtl_id,
           :vov, :tal_d, :vmp_met, :PR_FED, :pr_oms, :bed_name,
           :PRVS, :spec_book,
           :H_VPOLIS, :H_DOCSER, :H_FDOCS, :f_status, :date_n, :date_e, :vr_spec, :pr_nov,
           :rep_beg, :acc1, :acc2, :acc3, :mes_acc1, :mes_acc2, :mes_acc3
  do
  begin
    -- The rows of a case come one after another: what depends on the case and its report only
    -- is found at its first row and kept for the others.
    new_case = iif(case_id is distinct from ID_ILL, 1, 0);
    case_id = ID_ILL;

    -- The case as a whole: its stays against its card, and the claim of all its stages.
    if (new_case = 1) then
    begin
      case_cost = 0; first_start = null; last_finish = null; last_res = null; last_ishod = null;
      prev_finish = null; broken_chain = '0'; broken_numbers = '0'; n = 0;
      for select x.STARTD, x.FINISH, x.NOM_MTL, x.RES_LECHEN, x.ISHOD_LECE, coalesce(x.VIDMTL, 0), x.COST_SF
          from MTL x where x.ID_ILL = :ID_ILL
          order by x.NOM_MTL, x.ID
          into :m_start, :m_finish, :m_nom, :m_res, :m_ishod, :m_vidmtl, :m_cost
      do
      begin
        case_cost = case_cost + coalesce(m_cost, 0);
        if (m_vidmtl = 0) then
        begin
          n = n + 1;
          if (n = 1) then first_start = m_start;
          if (coalesce(m_nom, 0) <> n) then broken_numbers = '1';
          if (n > 1 and m_start is distinct from prev_finish) then broken_chain = '1';
          prev_finish = m_finish;
          last_finish = m_finish;
          last_res = m_res;
          last_ishod = m_ishod;
        end
      end
      COST_SF = case_cost;
      if (mcod_lpu is distinct from lpu) then
      begin
        lpu_mcod_of = (select first 1 cast(lm.MCOD as integer) from LPU_MCOD lm where lm.LPU_ID = :lpu order by lm.MCOD);
        mcod_lpu = lpu;
      end
      LPU_MCOD = lpu_mcod_of;
    end

    -- The insurer, found by the case's insurer code and territory.
    if (new_case = 1) then
    begin
      if (comp_known = 0 or polis is distinct from comp_polis or pol_obl is distinct from comp_obl) then
      begin
        H_SMOOK = pol_obl;
        H_SMOCOD = '';
        COMP_NAME = 'Не застрахованное население';
        OSH20 = '0';
        if (trim(coalesce(polis, '')) not in ('', '0')) then
        begin
          -- The insurer's territory code may carry a further digit after the region's own code.
          select first 1 c.COMP_CODE, c.COMP_NAME, coalesce(trim(c.TERR_CODE), ''),
                 iif(left(coalesce(trim(c.TERR_CODE), ''), char_length(coalesce(trim(:pol_obl), ''))) <> coalesce(trim(:pol_obl), ''),
                     '1', '0')
            from COMPANY c where trim(c.COMP_CODE) = trim(:polis)
            into :H_SMOCOD, :COMP_NAME, :H_SMOOK, :OSH20;
          H_SMOCOD = coalesce(H_SMOCOD, '');
          if (H_SMOCOD = '') then
          begin
            COMP_NAME = '';
            H_SMOOK = pol_obl;
          end
        end
        comp_known = 1; comp_polis = polis; comp_obl = pol_obl;
        comp_smocod = H_SMOCOD; comp_name_of = COMP_NAME; comp_smook = H_SMOOK; comp_osh20 = OSH20;
      end
      else
      begin
        H_SMOCOD = comp_smocod; COMP_NAME = comp_name_of; H_SMOOK = comp_smook; OSH20 = comp_osh20;
      end
      OSH41 = iif(trim(coalesce(polis, '')) in ('', '0'), '1', '0');
    end

    -- The standard of the main disease, valid at discharge.
    if (KOD_MES <> '' and VIDMTL = 0) then
    begin
      select first 1 coalesce(x.NOZOLOG, ''), coalesce(x.VOZ, ''), coalesce(x.UR_R, ''), coalesce(x.UR_G, ''),
             coalesce(x.UR_K, '')
        from MES x
        where x.KOD = :KOD_MES and x.DATEFROM <= :DOUT_STAC and (x.DATETO >= :DOUT_STAC or x.DATETO is null)
        into :NOZOLOG, :VOZ, :UR_R, :UR_G, :UR_K;
      if (row_count = 0) then
      begin
        NOZOLOG = ''; VOZ = ''; UR_R = ''; UR_G = ''; UR_K = '';
      end
    end
    else
    begin
      NOZOLOG = ''; VOZ = ''; UR_R = ''; UR_G = ''; UR_K = '';
    end

    -- The accompanying diseases: "_i=value;" entries.
    if (acc_written = 1) then
    begin
      MES_ACC = ''; ACCOMP = ''; ACC_NOZ = ''; ACC_URR = ''; ACC_URG = ''; ACC_URK = ''; OSH33 = '0';
      acc_written = 0;
    end
    -- Most stays name no accompanying standard: nothing to write then.
    i = iif(VIDMTL = 0 and (trim(coalesce(mes_acc1, '')) <> '' or trim(coalesce(mes_acc2, '')) <> ''
                            or trim(coalesce(mes_acc3, '')) <> ''), 1, 4);
    while (i <= 3) do
    begin
      if (i = 1) then begin acc = acc1; acc_mes = mes_acc1; end
      else if (i = 2) then begin acc = acc2; acc_mes = mes_acc2; end
      else begin acc = acc3; acc_mes = mes_acc3; end
      acc = trim(coalesce(acc, ''));
      acc_mes = trim(coalesce(acc_mes, ''));
      if (acc_mes <> '' and VIDMTL = 0) then
      begin
        acc_written = 1;
        a_noz = ''; a_r = ''; a_g = ''; a_k = '';
        select first 1 coalesce(x.NOZOLOG, ''), coalesce(x.UR_R, ''), coalesce(x.UR_G, ''), coalesce(x.UR_K, '')
          from MES x
          where x.KOD = :acc_mes and x.DATEFROM <= :DOUT_STAC and (x.DATETO >= :DOUT_STAC or x.DATETO is null)
          into :a_noz, :a_r, :a_g, :a_k;
        MES_ACC = MES_ACC || '_' || i || '=' || acc_mes || ';';
        ACCOMP = ACCOMP || '_' || i || '=' || acc || ';';
        ACC_NOZ = ACC_NOZ || '_' || i || '=' || coalesce(a_noz, '') || ';';
        ACC_URR = ACC_URR || '_' || i || '=' || coalesce(a_r, '') || ';';
        ACC_URG = ACC_URG || '_' || i || '=' || coalesce(a_g, '') || ';';
        ACC_URK = ACC_URK || '_' || i || '=' || coalesce(a_k, '') || ';';
        if (i = 3 and acc <> '' and upper(left(trim(coalesce(urov, '')), 1)) in ('Г', 'Р')) then OSH33 = '1';
      end
      i = i + 1;
    end

    -- Values of the stay (stays of the service kind are not held to them).
    OSH1 = iif(coalesce(NOMMTL, 0) < 1, '1', '0');
    -- A stay whose values are all in order after one whose were too leaves its flags as they are.
    if (VIDMTL <> 0
        or (coalesce(stan_obsl, 0) between 1 and 4 and coalesce(stan_lecen, 0) between 1 and 4
            and coalesce(kash_mes, 0) between 1 and 2 and res_lechen between 1 and 6
            and (ishod_lece between 1 and 7 or (ishod_lece = 8 and coalesce(oms, 0) between 35 and 38))
            and coalesce(kuracia, 0) between 1 and 3 and coalesce(extren, -1) in (0, 1) and interrupt in (0, 1)
            and profile is not null)) then
    begin
      if (stay_flags_set = 1) then
      begin
        OSH2 = '0'; OSH3 = '0'; OSH4 = '0'; OSH5 = '0'; OSH6 = '0'; OSH7 = '0';
        OSH8 = '0'; OSH10 = '0'; OSH11 = '0'; OSH14 = '0'; OSH15 = '0'; OSH16 = '0';
        stay_flags_set = 0;
      end
    end
    else
    begin
      OSH2 = iif(VIDMTL = 0 and coalesce(stan_obsl, 0) not between 1 and 4, '1', '0');
      OSH3 = iif(VIDMTL = 0 and coalesce(stan_lecen, 0) not between 1 and 4, '1', '0');
      OSH4 = iif(VIDMTL = 0 and coalesce(kash_mes, 0) not between 1 and 2, '1', '0');
      OSH5 = iif(VIDMTL = 0 and res_lechen is not null and res_lechen not between 1 and 6, '1', '0');
      OSH6 = iif(VIDMTL = 0 and ishod_lece is not null and ishod_lece not between 1 and 7
                 and not (ishod_lece = 8 and coalesce(oms, 0) between 35 and 38), '1', '0');
      OSH7 = iif(VIDMTL = 0 and coalesce(kuracia, 0) not between 1 and 3, '1', '0');
      OSH8 = iif(VIDMTL = 0 and coalesce(extren, -1) not in (0, 1), '1', '0');
      OSH10 = iif(VIDMTL = 0 and coalesce(interrupt, -1) not in (0, 1), '1', '0');
      OSH11 = iif(VIDMTL = 0 and profile is null, '1', '0');
      OSH14 = iif(VIDMTL = 0 and interrupt is null, '1', '0');
      OSH15 = iif(VIDMTL = 0 and res_lechen is null, '1', '0');
      OSH16 = iif(VIDMTL = 0 and ishod_lece is null, '1', '0');
      stay_flags_set = 1;
    end
    OSH12 = iif(STAC_DIAG = '', '1', '0');
    OSH17 = iif(coalesce(dokument, -1) not between 0 and 14, '1', '0');
    OSH18 = iif(coalesce(POL, 0) not in (1, 2), '1', '0');
    OSH19 = iif(DR is null, '1', '0');
    OSH27 = iif(trim(coalesce(NUMBER, '')) = '' and trim(coalesce(H_DOCNUM, '')) = '', '1', '0');
    OSH48 = iif(trim(coalesce(stac_diags, '')) = '', '1', '0');
    OSH39 = iif(VIDMTL = 0 and coalesce(intensiv, 0) <> 0 and trim(coalesce(kod_mes_it, '')) in ('', '0'), '1', '0');
    OSH40 = '0';
    if (OSH39 = '0' and VIDMTL = 0 and coalesce(intensiv, 0) <> 0) then
    begin
      srok = null;
      select first 1 x.SROK from MES_IT x
        where cast(x.KOD as varchar(15)) = trim(:kod_mes_it) and x.DATEFROM <= :DOUT_STAC
          and (x.DATETO >= :DOUT_STAC or x.DATETO is null)
        into :srok;
      if (srok is not null and intensiv > srok) then OSH40 = '1';
    end
    OSH42 = iif(coalesce(P_VOZRAST, 0) < 15 and oms = 10, '1', '0');
    OSH43 = iif(coalesce(append, 0) = 1 and coalesce(app_kd, 0) = 0, '1', '0');

    -- Licence of the hospital for the bed profile over the stay.
    -- As PROV_LIC with the kind of compulsory insurance, without a call per stay.
    OSH32 = '0';
    if (VIDMTL = 0) then
      OSH32 = iif(exists (select 1 from PASS_LPU p
                          where p.LPU_CODE = :lpu and p.TIP_STAC = :P_TS and p.PROF_CODE = :oms
                            and (trim(coalesce(p.VOZRAST, '')) in ('', 'О')
                                 or p.VOZRAST = iif(coalesce(:P_VOZRAST, 0) >= 18, 'В', 'Д'))
                            and (p.MZ is null or p.MZ = 3 or p.MZ = 1)
                            and p.DATE_BEG <= :STARTD and p.DATE_END >= :FINISH), '0', '1');

    -- Stays of the case: a case of several stays has its sum on the register's total row.
    KOL = iif(VIDMTL = 0, n, 0);
    OSH34 = iif(VIDMTL = 0 and n > 0 and s_res is distinct from last_res, '1', '0');
    OSH35 = iif(VIDMTL = 0 and n > 0 and s_ishod is distinct from last_ishod, '1', '0');
    OSH36 = iif(VIDMTL = 0 and n > 0 and (first_start is distinct from DIN_STAC or last_finish is distinct from DOUT_STAC), '1', '0');
    OSH37 = iif(VIDMTL = 0, broken_numbers, '0');
    OSH38 = iif(VIDMTL = 0, broken_chain, '0');

    -- The representative, by whom a newborn is identified.
    if (new_case = 1) then
    begin
      PR_FAM = null; PR_IM = null; PR_OT = null; PR_DR = null;
      select first 1 p.FAMILY, p.NAME, p.FATHER, nullif(p.DR, :zero_date) from PARENTS p where p.ID_ILL = :ID_ILL
        into :PR_FAM, :PR_IM, :PR_OT, :PR_DR;

      -- A child under three months without a policy of its own: its representative.
      OSH_PAR0 = 0; OSH_PAR1 = 0; OSH_PAR2 = 0; OSH_PAR3 = 0;
      OSH_PAR4 = 0; OSH_PAR5 = 0; OSH_PAR6 = 0; OSH_PAR7 = 0;
      if (trim(coalesce(NUMBER, '')) = '' and DR is not null and dateadd(3 month to DR) > DIN_STAC) then
      begin
        if (not exists (select 1 from PARENTS p where p.ID_ILL = :ID_ILL)) then
          OSH_PAR0 = 1;
        else
          select first 1
                 iif(trim(coalesce(p.FAMILY, '')) = '', 1, 0), iif(trim(coalesce(p.NAME, '')) = '', 1, 0),
                 iif(trim(coalesce(p.FATHER, '')) = '', 1, 0), iif(p.DR is null or p.DR = :zero_date, 1, 0),
                 iif(trim(coalesce(p.SERIA, '')) = '' and trim(coalesce(p.NUMBER, '')) = '', 1, 0),
                 iif(trim(coalesce(p.OBL, '')) = '', 1, 0),
                 iif(trim(coalesce(p.OBL, '')) <> '' and trim(p.OBL) <> coalesce(cast(:obl as varchar(5)), ''), 1, 0)
            from PARENTS p where p.ID_ILL = :ID_ILL
            into :OSH_PAR1, :OSH_PAR2, :OSH_PAR3, :OSH_PAR4, :OSH_PAR5, :OSH_PAR6, :OSH_PAR7;
      end
    end

    -- The ICD-10 directory: the main diagnosis and the three accompanying ones.
    DIAGGRP_ERR = 0;
    if (icd_loaded = 1) then
    begin
      -- A blank diagnosis has no findings: the directory is asked only for those given.
      if (STAC_DIAG <> '') then
        select NO_CODE, NOT_PAID, SEX_ERR, AGE_ERR from PROVERKI_DIAG(:STAC_DIAG, :POL, :P_VOZRAST)
          into :OSH21_1, :OSH21_2, :OSH21_3, :OSH21_4;
      else
      begin
        OSH21_1 = '0'; OSH21_2 = '0'; OSH21_3 = '0'; OSH21_4 = '0';
      end
      if (acc_diag_found = 1) then
      begin
        OSH22_1 = '0'; OSH22_2 = '0'; OSH22_3 = '0'; OSH22_4 = '0';
        OSH23_1 = '0'; OSH23_2 = '0'; OSH23_3 = '0'; OSH23_4 = '0';
        OSH24_1 = '0'; OSH24_2 = '0'; OSH24_3 = '0'; OSH24_4 = '0';
        acc_diag_found = 0;
      end
      if (trim(coalesce(acc1, '')) <> '') then
      begin
        select NO_CODE, NOT_PAID, SEX_ERR, AGE_ERR from PROVERKI_DIAG(:acc1, :POL, :P_VOZRAST)
          into :OSH22_1, :OSH22_2, :OSH22_3, :OSH22_4;
        acc_diag_found = 1;
      end
      if (trim(coalesce(acc2, '')) <> '') then
      begin
        select NO_CODE, NOT_PAID, SEX_ERR, AGE_ERR from PROVERKI_DIAG(:acc2, :POL, :P_VOZRAST)
          into :OSH23_1, :OSH23_2, :OSH23_3, :OSH23_4;
        acc_diag_found = 1;
      end
      if (trim(coalesce(acc3, '')) <> '') then
      begin
        select NO_CODE, NOT_PAID, SEX_ERR, AGE_ERR from PROVERKI_DIAG(:acc3, :POL, :P_VOZRAST)
          into :OSH24_1, :OSH24_2, :OSH24_3, :OSH24_4;
        acc_diag_found = 1;
      end
      -- A heading given where the directory holds its subheadings.
      if (char_length(STAC_DIAG) = 3
          and exists (select 1 from NOZOLOG n where n.CODE starting with upper(:STAC_DIAG) || '.')) then
        DIAGGRP_ERR = 1;
    end

    -- A seven-digit standard code names its type of stay by its range.
    MES_ERR = '';
    if (VIDMTL = 0 and KOD_MES similar to '[0-9]{7}' and P_TS between 1 and 4) then
      if (not (cast(KOD_MES as integer) between
               decode(P_TS, 1, 3000000, 2, 7000000, 3, 6000000, 8000000) and
               decode(P_TS, 1, 5999999, 2, 7999999, 3, 6999999, 8999999))) then
        MES_ERR = P_TS || ' ' || KOD_MES;

    -- The bed profile must be one the fund pays, and the profile of care the stay names must be
    -- one of the federal profiles of the fund's bed profile. A stay that names none takes the
    -- first federal profile of its bed profile.
    P_BED = profile;
    PROF_ERR = iif(VIDMTL = 0 and (profile is null or coalesce(oms, 0) = 0), 1, 0);
    stay_fed = nullif(PR_FED, 0);
    if (fed_known = 0 or pr_oms is distinct from fed_key) then
    begin
      fed_first = null;
      select first 1 ft.KOD_NEW from FED_TO_ZARED ft join LST_KOIKI l on l.OMS = ft.KOD_OLD
        where ft.KOD_OLD = :pr_oms
        order by ft.KOD_NEW, l.TIP
        into :fed_first;
      fed_known = 1; fed_key = pr_oms;
    end
    PR_FED = fed_first;
    if (PROF_ERR = 0 and VIDMTL = 0 and stay_fed is not null and PR_FED is not null
        and not exists (select 1 from FED_TO_ZARED ft where ft.KOD_OLD = :pr_oms and ft.KOD_NEW = :stay_fed)) then
      PROF_ERR = 2;
    PR_FED = coalesce(stay_fed, PR_FED, 0);

    -- The high-tech voucher, and the services its method requires.
    TALON_ERR = iif(tal_d is not null and DIN_STAC is not null and tal_d > dateadd(1 day to DIN_STAC), '1', '0');
    CNT_USL_ERR = '0';
    if (VIDMTL = 0 and vmp_met is not null
        and exists (select 1 from VMP v
                    where trim(v.MET_KOD) = cast(:vmp_met as varchar(20)) and v.USLUG containing 'A16.12.004.009'
                      and (v.DATEFROM is null or v.DATEFROM <= :DOUT_STAC) and (v.DATETO is null or v.DATETO >= :DOUT_STAC))
        and not exists (select 1 from MTLUSL u
                        where u.ID_ILL = :ID_ILL and u.NOM_MTL = :NOMMTL and trim(u.USLUG) = 'A16.12.004.009')) then
      CNT_USL_ERR = '1';

    -- Days off of a day hospital: admission, transfer or discharge, then any service.
    OSH49 = '0';
    if (P_TS between 2 and 4) then
    begin
      for select d.OFF from PROVERKI_DAY_OFF(:lpu, :DIN_STAC) d
          union all select d.OFF from PROVERKI_DAY_OFF(:lpu, :DOUT_STAC) d
          union all select d.OFF from PROVERKI_DAY_OFF(:lpu, :STARTD) d
          union all select d.OFF from PROVERKI_DAY_OFF(:lpu, :FINISH) d
          into :off
      do
        if (off = 1) then OSH49 = '1';
      if (OSH49 = '0') then
        for select u.DOKAZ from MTLUSL u
            where u.ID_ILL = :ID_ILL and u.NOM_MTL = :NOMMTL and u.DOKAZ is not null
            into :service_day
        do
        begin
          select OFF from PROVERKI_DAY_OFF(:lpu, :service_day) into :off;
          if (off = 1) then OSH49 = '2';
        end
    end

    -- The plan of the hospital for the stay's profile, and for the level of its standard in
    -- the report month; a hospital without any plan of this kind is not held to one.
    PLAN_ERR = '0'; PLAN_ERR2 = '0';
    if (VIDMTL = 0 and OPLAT <> 2
        and (plan_known = 0 or lpu is distinct from plan_lpu or OPLAT is distinct from plan_oplat
             or P_TS is distinct from plan_ts)) then
    begin
      plan_any = iif(exists (select 1 from PLANINDEX p where p.LPU = :lpu and p.OPLAT = :OPLAT and p.TS = :P_TS), 1, 0);
      plan_known = 1; plan_lpu = lpu; plan_oplat = OPLAT; plan_ts = P_TS;
    end
    if (VIDMTL = 0 and OPLAT <> 2 and plan_any = 1) then
    begin
      plan_idx = null;
      select first 1 p.ID from PLANINDEX p
        where p.LPU = :lpu and p.OPLAT = :OPLAT and p.TS = :P_TS and p.PROFILE = :pr_oms
        order by p.ID
        into :plan_idx;
      if (plan_idx is null) then
        PLAN_ERR = coalesce((select first 1 trim(pf.NAME) from PROFIL pf where pf.TIP_PROF = :pr_oms),
                            trim(coalesce(bed_name, '')));
      else
      begin
        mes_level = '';
        if (char_length(KOD_MES) >= 12) then
          mes_level = decode(substring(KOD_MES from 12 for 1), '1', 'R', '2', 'G', '3', 'K', '');
        else if (KOD_MES <> '') then
          mes_level = decode(left(KOD_MES, 1), '3', 'R', '4', 'G', '5', 'K', '');
        if (mes_level <> '') then
        begin
          plan_found = 0;
          select first 1 iif(decode(:mes_level, 'R', coalesce(pm.RY_M, 0), 'G', coalesce(pm.GY_M, 0),
                                    coalesce(pm.KY_M, 0)) > 0, 1, 0)
            from PLAN2MONTH pm where pm.PLAN_IDX = :plan_idx and pm.N_MONTH = extract(month from :DATE_REP)
            into :plan_found;
          if (plan_found = 0) then PLAN_ERR2 = '1';
        end
      end
    end

    -- The veterans' register and the attachment of the patient.
    if (new_case = 1) then
    begin
      OSH_VOV = '0';
      if (veterans_loaded = 1 and coalesce(vov, 0) > 0
          and not exists (select 1 from VETERAN v
                          where v.DR = :DR and upper(trim(v.FAMILY)) = upper(trim(:FAMILY))
                            and upper(trim(v.NAME)) = upper(trim(:NAME))
                            and upper(trim(coalesce(v.FATHER, ''))) = upper(trim(coalesce(:FATHER, ''))))) then
        OSH_VOV = '1';
      -- An attachment code that names no medical organisation of the fund (an empty one is a
      -- check of its own). A code is compared without its blanks; one stored after blanks is
      -- looked for apart, so that both lookups go by the code's index.
      if (attach_known = 0 or MCOD is distinct from attach_key) then
      begin
        attach_missing = iif(lpus_loaded = 1 and trim(coalesce(MCOD, '')) <> ''
                             and not exists (select 1 from LPU_MCOD lm where lm.MCOD = trim(:MCOD))
                             and not exists (select 1 from LPU_MCOD lm
                                             where lm.MCOD starting with ' ' and trim(lm.MCOD) = trim(:MCOD)),
                             '1', '0');
        attach_known = 1; attach_key = MCOD;
      end
      OSH45 = attach_missing;
    end

    -- The doctor's speciality, coded by V004 unless the stay names another directory. A code
    -- extends its directory entry by at most two characters.
    PRVS_ERR = 0;
    if (specialities_loaded = 1 and PRVS <> 0 and trim(coalesce(spec_book, '')) in ('', 'V004')) then
    begin
      if (prvs_known = 0 or PRVS <> prvs_key) then
      begin
        prvs_missing = iif(exists (select 1 from V004 v
                                   where cast(:PRVS as varchar(10)) starting with trim(v.IDMSP)
                                     and char_length(trim(v.IDMSP)) >= char_length(cast(:PRVS as varchar(10))) - 2),
                           0, 1);
        prvs_known = 1; prvs_key = PRVS;
      end
      if (prvs_missing = 1) then PRVS_ERR = -1;
    end

    -- The stages of a fertilisation cycle follow one of the schemes the tariffs pay.
    if (new_case = 1) then
    begin
      eco_stages = '';
      if (exists (select 1 from MAKED_ECO mk where mk.ID_ILL = :ID_ILL and mk.STAGE is not null)) then
        select coalesce(ECO_STAGES_OUT, '') from GET_ECO_INFO(:ID_ILL) into :eco_stages;
      ECO_ERR = iif(eco_stages <> '' and eco_stages not in ('1', '12', '123', '6', '1234', '1235', '12345'), '1', '0');

      -- A case presented again: 1 when the hospital's reports of the month before hold no case of
      -- the patient, 2 when they do and none of those cases drew a sanction.
      OSH_POVTOR = 0;
      if (coalesce(pr_nov, 0) = 1 and rep_beg is not null) then
      begin
        select count(*),
               sum(iif(coalesce(ps.SUM_MEK, 0) <> 0 or coalesce(ps.SUM_MEE, 0) <> 0 or coalesce(ps.SUM_EKMP, 0) <> 0
                       or trim(coalesce(ps.EXPERT, '')) not in ('', '0'), 1, 0))
          from STACION ps join REPORTS pr on pr.REPN = ps.REPN
          where pr.LPU = :lpu and pr.DATE_BEG >= dateadd(-1 month to :rep_beg) and pr.DATE_BEG < :rep_beg
            and upper(trim(ps.FAMILY)) = upper(trim(:FAMILY)) and upper(trim(ps.NAME)) = upper(trim(:NAME))
            and upper(trim(coalesce(ps.FATHER, ''))) = upper(trim(coalesce(:FATHER, ''))) and ps.DR = :DR
          into :prev_cases, :prev_sanctioned;
        OSH_POVTOR = iif(prev_cases = 0, 1, iif(coalesce(prev_sanctioned, 0) = 0, 2, 0));
      end
    end

    -- Flags of the out-of-territory checks: the identity document, the child's status, the
    -- doctor's speciality and the policy's period.
    OSH25 = iif(coalesce(H_VPOLIS, 0) <> 3 and trim(coalesce(H_DOCSER, '')) = '' and trim(coalesce(H_DOCNUM, '')) = '',
                '1', '0');
    MTRERR4 = iif(coalesce(P_VOZRAST, 18) < 18 and coalesce(f_status, 0) = 0, '1', '0');
    MTRERR5 = iif(coalesce(H_VPOLIS, 0) <> 3 and dokument in (1, 3) and H_FDOCS = 0, '1', '0');
    MTRERR7 = iif(VIDMTL = 0 and trim(coalesce(vr_spec, '')) = '' and PRVS = 0, '1', '0');
    MTRERR10 = iif(date_n is not null and date_e is not null and date_n > date_e, '1', '0');

    -- Not kept in this database (LEKAR_ERR, OSH47, given before the rows): which specialities
    -- compulsory insurance excludes and the drug data; every stay carries its standard's code.
    CONVOY_AGE_ERR = iif(P_TS = 1 and coalesce(append, 0) = 1 and coalesce(P_VOZRAST, 0) >= 4, '2', '0');
    suspend;
  end
end^

set term ; ^
