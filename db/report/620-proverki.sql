-- The control checks of the intake over the stays of up to four reports: one row per stay
-- of the report's payment kind (and per budget-paid stay), with its error flags and the
-- reference values the checks compare. Flags are "1" when the finding holds, "0" otherwise.
-- Flags whose reference books this database does not keep (the ICD-10 directory, the
-- specialities V004, plans, the veterans' register, the drug data) stay "0" here, as do the
-- counters of earlier presentations.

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
  TALON_ERR char(1), OSH47 char(1), OSH48 char(1), CNT_USL_ERR char(1),
  CONVOY_AGE_ERR char(1), P_VOZRAST integer, OSH_POVTOR smallint, OSH49 char(1),
  NOVOR varchar(9), ECO_ERR varchar(7), PLAN_ERR varchar(100), PLAN_ERR2 char(1),
  OSH1 char(1), OSH2 char(1), OSH3 char(1), OSH4 char(1), OSH5 char(1), OSH6 char(1),
  OSH7 char(1), OSH8 char(1), OSH10 char(1), OSH11 char(1), OSH12 char(1), OSH14 char(1),
  OSH15 char(1), OSH16 char(1), OSH17 char(1), OSH18 char(1), OSH19 char(1), OSH20 char(1),
  OSH21_1 char(1), OSH21_2 char(1), OSH21_3 char(1), OSH21_4 char(1),
  OSH22_1 char(1), OSH22_2 char(1), OSH22_3 char(1), OSH22_4 char(1),
  OSH23_1 char(1), OSH23_2 char(1), OSH23_3 char(1), OSH23_4 char(1),
  OSH24_1 char(1), OSH24_2 char(1), OSH24_3 char(1), OSH24_4 char(1),
  OSH27 char(1), OSH32 char(1), OSH33 char(1), OSH34 char(1), OSH35 char(1), OSH36 char(1),
  OSH37 char(1), OSH38 char(1), OSH39 char(1), OSH40 char(1), OSH41 char(1), OSH42 char(1),
  OSH43 char(1), OSH45 char(1), OSH_VOV char(1),
  OSH_PAR0 integer, OSH_PAR1 integer, OSH_PAR2 integer, OSH_PAR3 integer,
  OSH_PAR4 integer, OSH_PAR5 integer, OSH_PAR6 integer, OSH_PAR7 integer)
as
  declare variable zero_date date = '1899-12-30';
  declare variable polis varchar(4);
  declare variable pol smallint;
  declare variable dokument smallint;
  declare variable d_nomber varchar(10);
  declare variable stac_diags varchar(7);
  declare variable pol_obl varchar(4);
  declare variable obl smallint;
  declare variable age integer;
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
  declare variable cnt integer;
  declare variable first_start date;
  declare variable last_finish date;
  declare variable last_res smallint;
  declare variable last_ishod smallint;
  declare variable prev_finish date;
  declare variable n integer;
  declare variable m_start date;
  declare variable m_finish date;
  declare variable m_nom integer;
  declare variable broken_chain char(1);
  declare variable broken_numbers char(1);
  declare variable srok integer;
  declare variable mtl_id integer;
begin
  for select s.ID_ILL, m.NOM_MTL, s.NOMIB, s.FAMILY, s.NAME, s.FATHER, s.DR,
             cast(s.IN_STAC as date), cast(s.OUT_STAC as date), m.STARTD, m.FINISH,
             m.OPLAT, coalesce(m.VIDMTL, 0), coalesce(trim(m.KOD_MES), ''), coalesce(trim(m.STAC_DIAG), ''),
             s.RAION, s.SERIA, s.NUMBER, coalesce(s.SUM_MEK, -1), cast(r.DATE_END as date), r.TIP_STAC,
             s.MCOD, s.REPN, s.NOVOR, s.POLIS, s.POL, s.DOKUMENT, s.D_NOMBER, s.POL_OBL, s.OBL,
             s.VOZRAST, s.SRES_LECHEN, s.SISHOD_LECE, s.STAC_DIAGS, r.LPU, l.UROV, lk.OMS,
             m.STAN_OBSL, m.STAN_LECEN, m.KASH_MES, m.RES_LECHEN, m.ISHOD_LECE, m.KURACIA, m.EXTREN,
             m.INTERRUPT, m.INTENSIV, m.KOD_MES_IT, m.PROFILE, m.APPEND, m.APP_KD, m.ID
      from STACION s
      join REPORTS r on r.REPN = s.REPN
      join MTL m on m.ID_ILL = s.ID_ILL
      left join LPU l on l.ID = r.LPU
      left join LST_KOIKI lk on lk.TIP = m.PROFILE
      -- Stays of the report's payment kind, and the budget-paid ones, which the checks treat apart.
      where s.REPN in (:REPN1, :REPN2, :REPN3, :REPN4) and s.REPN > 0 and (m.OPLAT = r.OPLAT or m.OPLAT = 2)
      order by s.ID_ILL, m.NOM_MTL, m.ID
      into :ID_ILL, :NOMMTL, :NOMIB, :FAMILY, :NAME, :FATHER, :DR,
           :DIN_STAC, :DOUT_STAC, :STARTD, :FINISH,
           :OPLAT, :VIDMTL, :KOD_MES, :STAC_DIAG,
           :RAION, :SERIA, :NUMBER, :SUM_MEK, :DATE_REP, :P_TS,
           :MCOD, :REPN, :NOVOR, :polis, :pol, :dokument, :d_nomber, :pol_obl, :obl,
           :age, :s_res, :s_ishod, :stac_diags, :lpu, :urov, :oms,
           :stan_obsl, :stan_lecen, :kash_mes, :res_lechen, :ishod_lece, :kuracia, :extren,
           :interrupt, :intensiv, :kod_mes_it, :profile, :append, :app_kd, :mtl_id
  do
  begin
    if (DR = zero_date) then DR = null;
    COST_SF = (select coalesce(sum(x.COST_SF), 0) from MTL x where x.ID_ILL = :ID_ILL);
    LPU_MCOD = (select first 1 cast(lm.MCOD as integer) from LPU_MCOD lm where lm.LPU_ID = :lpu order by lm.MCOD);
    P_VOZRAST = age;

    -- The insurer.
    H_SMOOK = pol_obl;
    H_SMOCOD = '';
    COMP_NAME = 'Не застрахованное население';
    OSH20 = '0';
    if (trim(coalesce(polis, '')) not in ('', '0')) then
    begin
      -- The insurer's territory code may carry a further digit after the region's own code.
      select first 1 c.KOD, c.NAME, coalesce(trim(c.TERR), ''),
             iif(left(coalesce(trim(c.TERR), ''), char_length(coalesce(trim(:pol_obl), ''))) <> coalesce(trim(:pol_obl), ''),
                 '1', '0')
        from COMPANY c where trim(c.KOD) = trim(:polis)
        into :H_SMOCOD, :COMP_NAME, :H_SMOOK, :OSH20;
      H_SMOCOD = coalesce(H_SMOCOD, '');
      if (H_SMOCOD = '') then
      begin
        COMP_NAME = '';
        H_SMOOK = pol_obl;
      end
    end
    OSH41 = iif(trim(coalesce(polis, '')) in ('', '0'), '1', '0');

    -- The standard of the main disease, valid at discharge.
    NOZOLOG = ''; VOZ = ''; UR_R = ''; UR_G = ''; UR_K = '';
    if (KOD_MES <> '' and VIDMTL = 0) then
      select first 1 coalesce(x.NOZOLOG, ''), coalesce(x.VOZ, ''), coalesce(x.UR_R, ''), coalesce(x.UR_G, ''),
             coalesce(x.UR_K, '')
        from MES x
        where x.KOD = :KOD_MES and x.DATEFROM <= :DOUT_STAC and (x.DATETO >= :DOUT_STAC or x.DATETO is null)
        into :NOZOLOG, :VOZ, :UR_R, :UR_G, :UR_K;

    -- The accompanying diseases: "_i=value;" entries.
    MES_ACC = ''; ACCOMP = ''; ACC_NOZ = ''; ACC_URR = ''; ACC_URG = ''; ACC_URK = '';
    OSH33 = '0';
    i = 1;
    while (i <= 3) do
    begin
      select iif(:i = 1, x.ACCOMP1, iif(:i = 2, x.ACCOMP2, x.ACCOMP3)),
             iif(:i = 1, x.MES_ACC1, iif(:i = 2, x.MES_ACC2, x.MES_ACC3))
        from MTL x where x.ID = :mtl_id
        into :acc, :acc_mes;
      acc = trim(coalesce(acc, ''));
      acc_mes = trim(coalesce(acc_mes, ''));
      if (acc_mes <> '' and VIDMTL = 0) then
      begin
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
    OSH12 = iif(STAC_DIAG = '', '1', '0');
    OSH14 = iif(VIDMTL = 0 and interrupt is null, '1', '0');
    OSH15 = iif(VIDMTL = 0 and res_lechen is null, '1', '0');
    OSH16 = iif(VIDMTL = 0 and ishod_lece is null, '1', '0');
    OSH17 = iif(coalesce(dokument, -1) not between 0 and 14, '1', '0');
    OSH18 = iif(coalesce(pol, 0) not in (1, 2), '1', '0');
    OSH19 = iif(DR is null, '1', '0');
    OSH27 = iif(trim(coalesce(NUMBER, '')) = '' and trim(coalesce(d_nomber, '')) = '', '1', '0');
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
    OSH42 = iif(coalesce(age, 0) < 15 and oms = 10, '1', '0');
    OSH43 = iif(coalesce(append, 0) = 1 and coalesce(app_kd, 0) = 0, '1', '0');

    -- Licence of the hospital for the bed profile over the stay.
    OSH32 = '0';
    if (VIDMTL = 0 and not exists (select 1 from PASS_LPU p
                                   where p.LPU_CODE = :lpu and p.TIP_STAC = :P_TS and p.PROF_CODE = :oms
                                     and p.DATE_BEG <= :STARTD and p.DATE_END >= :FINISH)) then
      OSH32 = '1';

    -- The case as a whole: its stays against its card.
    cnt = 0; first_start = null; last_finish = null; last_res = null; last_ishod = null;
    prev_finish = null; broken_chain = '0'; broken_numbers = '0'; n = 0;
    for select x.STARTD, x.FINISH, x.NOM_MTL, x.RES_LECHEN, x.ISHOD_LECE
        from MTL x where x.ID_ILL = :ID_ILL and coalesce(x.VIDMTL, 0) = 0
        order by x.NOM_MTL, x.ID
        into :m_start, :m_finish, :m_nom, :last_res, :last_ishod
    do
    begin
      n = n + 1;
      if (n = 1) then first_start = m_start;
      if (coalesce(m_nom, 0) <> n) then broken_numbers = '1';
      if (n > 1 and m_start is distinct from prev_finish) then broken_chain = '1';
      prev_finish = m_finish;
      last_finish = m_finish;
    end
    OSH34 = iif(VIDMTL = 0 and n > 0 and s_res is distinct from last_res, '1', '0');
    OSH35 = iif(VIDMTL = 0 and n > 0 and s_ishod is distinct from last_ishod, '1', '0');
    OSH36 = iif(VIDMTL = 0 and n > 0 and (first_start is distinct from DIN_STAC or last_finish is distinct from DOUT_STAC), '1', '0');
    OSH37 = iif(VIDMTL = 0, broken_numbers, '0');
    OSH38 = iif(VIDMTL = 0, broken_chain, '0');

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

    -- Directories this database does not keep: no finding.
    MES_ERR = ''; PRVS = 0; PRVS_ERR = 0; PROF_ERR = 0; P_BED = profile; PR_FED = 0;
    LEKAR_ERR = ''; DIAGGRP_ERR = 0; TALON_ERR = '0'; OSH47 = '0'; CNT_USL_ERR = '0';
    CONVOY_AGE_ERR = iif(P_TS = 1 and coalesce(append, 0) = 1 and coalesce(age, 0) >= 4, '2', '0'); OSH_POVTOR = 0; OSH49 = '0'; ECO_ERR = '0'; PLAN_ERR = '0'; PLAN_ERR2 = '0';
    OSH21_1 = '0'; OSH21_2 = '0'; OSH21_3 = '0'; OSH21_4 = '0';
    OSH22_1 = '0'; OSH22_2 = '0'; OSH22_3 = '0'; OSH22_4 = '0';
    OSH23_1 = '0'; OSH23_2 = '0'; OSH23_3 = '0'; OSH23_4 = '0';
    OSH24_1 = '0'; OSH24_2 = '0'; OSH24_3 = '0'; OSH24_4 = '0';
    OSH45 = '0'; OSH_VOV = '0';
    suspend;
  end
end^

set term ; ^
