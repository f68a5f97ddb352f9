-- The control checks of a budget report: one row per budget-paid stage (payment kind 2) of the
-- report with the flags the budget intake's rules read, and the small procedures the flags
-- come from. Flags are "1" (error numbers 1) when the finding holds. A flag that needs the
-- ICD-10 directory stays "0" while the directory is empty, as the compulsory intake's checks
-- do; BUDGET_OFF_CHECKS names such checks for the act. The licence check reads PROV_LIC with
-- licence kind 2.

set term ^ ;

-- The stages of a case in the report, in the order they were read, against its card: the
-- last stage's result and outcome (OSH34, OSH35), the first start and last end against the
-- admission and discharge (OSH36), the k-th stage read numbered k (OSH37), each stage
-- starting on the day the one before ends (OSH38).
create or alter procedure SP_KOL_MTL (REPN integer, ID_ILL integer)
returns (KOL integer, OSH34 char(1), OSH35 char(1), OSH36 char(1), OSH37 char(1), OSH38 char(1))
as
  declare variable s_res smallint;
  declare variable s_ishod smallint;
  declare variable in_stac date;
  declare variable out_stac date;
  declare variable m_start date;
  declare variable m_finish date;
  declare variable m_nom integer;
  declare variable m_res smallint;
  declare variable m_ishod smallint;
  declare variable first_start date;
  declare variable prev_finish date;
begin
  KOL = 0; OSH34 = '0'; OSH35 = '0'; OSH36 = '0'; OSH37 = '0'; OSH38 = '0';
  select first 1 s.SRES_LECHEN, s.SISHOD_LECE, cast(s.IN_STAC as date), cast(s.OUT_STAC as date)
    from STACION s where s.ID_ILL = :ID_ILL
    into :s_res, :s_ishod, :in_stac, :out_stac;
  for select m.STARTD, m.FINISH, m.NOM_MTL, m.RES_LECHEN, m.ISHOD_LECE
      -- By the case's index: the report's index would read the whole report for every case.
      from MTL m where m.ID_ILL = :ID_ILL and m.REPN + 0 = :REPN
      order by m.ID
      into :m_start, :m_finish, :m_nom, :m_res, :m_ishod
  do
  begin
    KOL = KOL + 1;
    if (KOL = 1) then first_start = m_start;
    if (m_nom is distinct from KOL) then OSH37 = '1';
    if (KOL > 1 and m_start is distinct from prev_finish) then OSH38 = '1';
    prev_finish = m_finish;
  end
  if (KOL > 0) then
  begin
    OSH34 = iif(m_res is distinct from s_res, '1', '0');
    OSH35 = iif(m_ishod is distinct from s_ishod, '1', '0');
    OSH36 = iif(first_start is distinct from in_stac or prev_finish is distinct from out_stac, '1', '0');
  end
  suspend;
end^

-- The treatment leave of a stage: ERR2 the case has leave rows without a stage number (a row
-- picked by the stage's own number always has one), ERR3 a row without its start, ERR4 a row
-- without its end, ERR5 a row outside the stage (a row without both dates counts as outside).
create or alter procedure OTPUSK_VALID (ID integer, NM integer, STARTD date, FINISH date)
returns (ERR2 integer, ERR3 integer, ERR4 integer, ERR5 integer)
as
  declare variable zero_date date = '1899-12-30';
  declare variable nach date;
  declare variable kon date;
begin
  ERR2 = 0; ERR3 = 0; ERR4 = 0; ERR5 = 0;
  if (exists (select 1 from OTPUSK o where o.ID_ILL = :ID and coalesce(o.NOM_MTL, 0) <= 0)) then
    ERR2 = 1;
  for select nullif(o.NACH, :zero_date), nullif(o.KON, :zero_date)
      from OTPUSK o where o.ID_ILL = :ID and o.NOM_MTL = :NM
      into :nach, :kon
  do
  begin
    if (nach is null) then ERR3 = 1;
    if (kon is null) then ERR4 = 1;
    if (nach is null or kon is null or nach < STARTD or kon > FINISH) then ERR5 = 1;
  end
  suspend;
end^

-- One row with ERR 1 for each pair of leave periods of the stage that share a day; the leave
-- days of a period are NACH <= D < KON.
create or alter procedure CROSS_OTPUSK (P_ID_ILL integer, P_NUM_MTL integer)
returns (ERR integer)
as
begin
  for select 1 from OTPUSK a join OTPUSK b
        on b.ID_ILL = a.ID_ILL and b.NOM_MTL = a.NOM_MTL and a.RDB$DB_KEY < b.RDB$DB_KEY
      where a.ID_ILL = :P_ID_ILL and a.NOM_MTL = :P_NUM_MTL
        and a.NACH is not null and a.KON is not null and b.NACH is not null and b.KON is not null
        and a.NACH < b.KON and b.NACH < a.KON
      into :ERR
  do
    suspend;
end^

-- "1" when the diagnosis does not suit the sex (1 men, 2 women) by the ICD-10 directory.
create or alter procedure SP_NOZOLOG_3 (DIAG varchar(7), POL smallint)
returns (ERR char(1))
as
begin
  select SEX_ERR from PROVERKI_DIAG(:DIAG, :POL, 18) into :ERR;
  suspend;
end^

-- 1 when the main diagnosis is not an ICD-10 code of the directory (nothing while the
-- directory is empty or the diagnosis is).
create or alter procedure NOZOLOG_BUD_1 (DIAG varchar(7))
returns (ERR integer)
as
  declare variable no_code char(1);
begin
  ERR = 0;
  if (exists (select 1 from NOZOLOG n where n.CODE is not null)) then
  begin
    select NO_CODE from PROVERKI_DIAG(:DIAG, 0, 18) into :no_code;
    ERR = iif(no_code = '1', 1, 0);
  end
  suspend;
end^

-- 1 when the directory's budget mark BUD does not allow the diagnosis under the budget.
create or alter procedure NOZOLOG_BUD_2 (DIAG varchar(7))
returns (ERR integer)
as
  declare variable d varchar(7);
  declare variable bud varchar(1);
begin
  ERR = 0;
  d = upper(replace(replace(trim(coalesce(DIAG, '')), '*', ''), '+', ''));
  if (d <> '' and exists (select 1 from NOZOLOG n where n.CODE = :d)) then
  begin
    select first 1 upper(trim(coalesce(n.BUD, ''))) from NOZOLOG n where n.CODE = :d into :bud;
    ERR = iif(bud in ('1', 'T'), 0, 1);
  end
  suspend;
end^

-- 1 when the budget marks for adults (B_VZ, from 18 years) or children (B_D) do not allow the
-- diagnosis at the patient's age.
create or alter procedure NOZOLOG_BUD_3 (DIAG varchar(7), AGE integer)
returns (ERR integer)
as
  declare variable d varchar(7);
  declare variable b_vz varchar(1);
  declare variable b_d varchar(1);
begin
  ERR = 0;
  d = upper(replace(replace(trim(coalesce(DIAG, '')), '*', ''), '+', ''));
  if (d <> '' and AGE is not null and exists (select 1 from NOZOLOG n where n.CODE = :d)) then
  begin
    select first 1 upper(trim(coalesce(n.B_VZ, ''))), upper(trim(coalesce(n.B_D, '')))
      from NOZOLOG n where n.CODE = :d into :b_vz, :b_d;
    ERR = iif((AGE >= 18 and b_vz not in ('1', 'T')) or (AGE < 18 and b_d not in ('1', 'T')), 1, 0);
  end
  suspend;
end^

-- The term in days of an intensive-care standard: the row valid on D, or without D the latest
-- row; null when no standard has the code.
create or alter procedure SP_PROV_MES_IT (KOD integer, D date = null)
returns (SROK integer)
as
begin
  SROK = null;
  select first 1 x.SROK from MES_IT x
    where x.KOD = :KOD and (:D is null or (x.DATEFROM <= :D and (x.DATETO >= :D or x.DATETO is null)))
    order by x.DATEFROM desc
    into :SROK;
  suspend;
end^

-- A medico-economic standard for the budget, valid on D: the diagnoses it covers (empty when
-- there is no such standard), its age group, and for each level of care "-" when the standard
-- has no budget price there for the hospital's group (GS 0 or 1 G, 2 S, 3 H; a hospital of
-- another group needs a price of any group). Age, type of stay and profile are part of the
-- call but choose nothing: the budget book keeps no such limits.
create or alter procedure SP_PROVERKI_MES_B (KOD integer, DIAG varchar(7), AGE integer, D date, LPU integer,
                                             TIP_STAC integer, PROFILE integer)
returns (NOZOLOG varchar(255), VOZ varchar(1), UR_G varchar(1), UR_R varchar(1), UR_K varchar(1))
as
  declare variable grp char(1);
  declare variable tg numeric(15,2);
  declare variable ts numeric(15,2);
  declare variable th numeric(15,2);
  declare variable rg numeric(15,2);
  declare variable rs numeric(15,2);
  declare variable rh numeric(15,2);
  declare variable og numeric(15,2);
  declare variable os numeric(15,2);
  declare variable oh numeric(15,2);
  declare variable found smallint = 0;
begin
  NOZOLOG = ''; VOZ = ''; UR_G = ''; UR_R = ''; UR_K = '';
  grp = (select first 1 decode(coalesce(l.GS, 1), 0, 'G', 1, 'G', 2, 'S', 3, 'H', '?') from LPU l where l.ID = :LPU);
  grp = coalesce(grp, 'G');
  select first 1 1, coalesce(trim(x.NOZOLOG), ''), coalesce(trim(x.VOZ), ''),
         coalesce(x.COSTTOWNGB, 0), coalesce(x.COSTTOWNSB, 0), coalesce(x.COSTTOWNHB, 0),
         coalesce(x.COSTRAYONGB, 0), coalesce(x.COSTRAYONSB, 0), coalesce(x.COSTRAYONHB, 0),
         coalesce(x.COSTOBLGB, 0), coalesce(x.COSTOBLSB, 0), coalesce(x.COSTOBLHB, 0)
    from MES x
    where x.KOD = cast(:KOD as varchar(16)) and x.DATEFROM <= :D and (x.DATETO >= :D or x.DATETO is null)
    order by x.DATEFROM desc
    into :found, :NOZOLOG, :VOZ, :tg, :ts, :th, :rg, :rs, :rh, :og, :os, :oh;
  if (found = 1) then
  begin
    UR_G = iif(decode(grp, 'G', tg, 'S', ts, 'H', th, maxvalue(tg, ts, th)) > 0, '+', '-');
    UR_R = iif(decode(grp, 'G', rg, 'S', rs, 'H', rh, maxvalue(rg, rs, rh)) > 0, '+', '-');
    UR_K = iif(decode(grp, 'G', og, 'S', os, 'H', oh, maxvalue(og, os, oh)) > 0, '+', '-');
  end
  suspend;
end^

-- The act's lines about the budget checks that cannot find anything in this database.
create or alter procedure BUDGET_OFF_CHECKS
returns (LINE varchar(250))
as
begin
  if (not exists (select 1 from NOZOLOG n where n.CODE is not null)) then
  begin
    LINE = 'Проверка диагнозов по МКБ-10 не выполнялась: справочник NOZOLOG пуст'; suspend;
  end
  if (not exists (select 1 from MES_IT)) then
  begin
    LINE = 'Проверка срока интенсивной терапии по МЭС интенсивной терапии не выполнялась: справочник MES_IT пуст'; suspend;
  end
end^

-- One row per stage of payment kind 2 of report REPN (type of stay TIP_STAC, hospital
-- CODE_LPU). A stage of the service kind (VIDMTL 1) gets no standard and no flag of the
-- stage's values.
create or alter procedure SP_PROVERKI_B (REPN integer, TIP_STAC integer, CODE_LPU integer)
returns (
  ID_ILL integer, FAMILY varchar(40), NAME varchar(40), FATHER varchar(40), NOMIB varchar(20),
  DR date, RAION varchar(20), DIN_STAC date, DOUT_STAC date, STARTD date, FINISH date,
  OPLAT integer, N_MTL integer, VMTL integer, KOL integer, SROK integer,
  COMP_NAME varchar(80), SERIA varchar(9), NUMBER varchar(16),
  KOD_MES integer, STAC_DIAG varchar(7),
  NOZOLOG varchar(255), VOZ varchar(1), UR_G varchar(1), UR_R varchar(1), UR_K varchar(1),
  MES_ACC1 integer, ACCOMP1 varchar(7), NOZOLOG1 varchar(255), VOZ1 varchar(1),
  UR_G1 varchar(1), UR_R1 varchar(1), UR_K1 varchar(1),
  MES_ACC2 integer, ACCOMP2 varchar(7), NOZOLOG2 varchar(255), VOZ2 varchar(1),
  UR_G2 varchar(1), UR_R2 varchar(1), UR_K2 varchar(1),
  MES_ACC3 integer, ACCOMP3 varchar(7), NOZOLOG3 varchar(255), VOZ3 varchar(1),
  UR_G3 varchar(1), UR_R3 varchar(1), UR_K3 varchar(1),
  OSH1 char(1), OSH2 char(1), OSH3 char(1), OSH4 char(1), OSH5 char(1), OSH6 char(1), OSH7 char(1),
  OSH8 char(1), OSH9 char(1), OSH10 char(1), OSH11 char(1), OSH12 char(1), OSH13 char(1), OSH14 char(1),
  OSH15 char(1), OSH16 char(1), OSH17 char(1), OSH18 char(1), OSH19 char(1), OSH20 char(1),
  OSH22_3 char(1), OSH23_3 char(1), OSH24_3 char(1), OSH25 char(1), OSH26 char(1), OSH27 char(1),
  OSH32 char(1), OSH33 char(1), OSH34 char(1), OSH35 char(1), OSH36 char(1), OSH37 char(1), OSH38 char(1),
  OSH39 char(1), OSH40 char(1), OSH41 char(1), OSH42 char(1),
  ERR1 integer, ERR2 integer, ERR3 integer, ERR4 integer, ERR5 integer, ERR6 integer,
  ERR7 integer, ERR8 integer, ERR9 integer, ERR10 integer,
  CROSS_OTP integer)
as
  declare variable zero_date date = '1899-12-30';
  declare variable kod_text varchar(15);
  declare variable pol smallint;
  declare variable dokument smallint;
  declare variable d_nomber varchar(10);
  declare variable num_karta varchar(20);
  declare variable age integer;
  declare variable urov varchar(5);
  declare variable oms integer;
  declare variable profile integer;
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
  declare variable it_code integer;
  declare variable it_srok integer;
  declare variable acc_text1 varchar(15);
  declare variable acc_text2 varchar(15);
  declare variable acc_text3 varchar(15);
  declare variable acc_l1 smallint;
  declare variable acc_l2 smallint;
  declare variable acc_l3 smallint;
  declare variable has1 smallint;
  declare variable has2 smallint;
  declare variable has3 smallint;
begin
  for select s.ID_ILL, s.FAMILY, s.NAME, s.FATHER,
             trim(coalesce(s.NOMIB, '')),
             s.DR, s.RAION, cast(s.IN_STAC as date), cast(s.OUT_STAC as date), m.STARTD, m.FINISH,
             m.OPLAT, m.NOM_MTL, coalesce(m.VIDMTL, 0), coalesce(trim(m.KOD_MES), ''), trim(coalesce(m.STAC_DIAG, '')),
             coalesce(trim(m.MES_ACC1), ''), trim(coalesce(m.ACCOMP1, '')), m.ACCOMP_L1,
             coalesce(trim(m.MES_ACC2), ''), trim(coalesce(m.ACCOMP2, '')), m.ACCOMP_L2,
             coalesce(trim(m.MES_ACC3), ''), trim(coalesce(m.ACCOMP3, '')), m.ACCOMP_L3,
             c.COMP_NAME, s.SERIA, s.NUMBER, s.POL, s.DOKUMENT, s.D_NOMBER, s.NUM_KARTA, s.VOZRAST,
             l.UROV, lk.OMS, m.PROFILE,
             m.STAN_OBSL, m.STAN_LECEN, m.KASH_MES, m.RES_LECHEN, m.ISHOD_LECE, m.KURACIA, m.EXTREN,
             m.INTERRUPT, m.INTENSIV, trim(coalesce(m.KOD_MES_IT, ''))
      from STACION s
      join MTL m on m.ID_ILL = s.ID_ILL
      left join COMPANY c on trim(c.COMP_CODE) = trim(s.POLIS)
      left join LST_KOIKI lk on lk.TIP = m.PROFILE
      left join LPU l on l.ID = :CODE_LPU
      where s.REPN = :REPN and m.OPLAT = 2
      order by s.ID_ILL, m.ID
      into :ID_ILL, :FAMILY, :NAME, :FATHER, :NOMIB,
           :DR, :RAION, :DIN_STAC, :DOUT_STAC, :STARTD, :FINISH,
           :OPLAT, :N_MTL, :VMTL, :kod_text, :STAC_DIAG,
           :acc_text1, :ACCOMP1, :acc_l1, :acc_text2, :ACCOMP2, :acc_l2, :acc_text3, :ACCOMP3, :acc_l3,
           :COMP_NAME, :SERIA, :NUMBER, :pol, :dokument, :d_nomber, :num_karta, :age,
           :urov, :oms, :profile,
           :stan_obsl, :stan_lecen, :kash_mes, :res_lechen, :ishod_lece, :kuracia, :extren,
           :interrupt, :intensiv, :kod_mes_it
  do
  begin
    OSH1 = '0'; OSH2 = '0'; OSH3 = '0'; OSH4 = '0'; OSH5 = '0'; OSH6 = '0'; OSH7 = '0'; OSH8 = '0';
    OSH9 = '0'; OSH10 = '0'; OSH11 = '0'; OSH12 = '0'; OSH13 = '0'; OSH14 = '0'; OSH15 = '0';
    OSH16 = '0'; OSH17 = '0'; OSH18 = '0'; OSH19 = '0'; OSH20 = '0'; OSH22_3 = '0'; OSH23_3 = '0';
    OSH24_3 = '0'; OSH25 = '0'; OSH26 = '0'; OSH27 = '0'; OSH32 = '1'; OSH33 = '0'; OSH34 = '0';
    OSH35 = '0'; OSH36 = '0'; OSH37 = '0'; OSH38 = '0'; OSH39 = '0'; OSH40 = '0'; OSH41 = '0';
    OSH42 = '0';
    ERR1 = 0; ERR2 = 0; ERR3 = 0; ERR4 = 0; ERR5 = 0; ERR6 = 0; ERR7 = 0; ERR8 = 0; ERR9 = 0; ERR10 = 0;
    CROSS_OTP = 0; KOL = 0; SROK = null;
    KOD_MES = 0; MES_ACC1 = 0; MES_ACC2 = 0; MES_ACC3 = 0;
    NOZOLOG = ''; VOZ = ''; UR_G = ''; UR_R = ''; UR_K = '';
    NOZOLOG1 = ''; VOZ1 = ''; UR_G1 = ''; UR_R1 = ''; UR_K1 = '';
    NOZOLOG2 = ''; VOZ2 = ''; UR_G2 = ''; UR_R2 = ''; UR_K2 = '';
    NOZOLOG3 = ''; VOZ3 = ''; UR_G3 = ''; UR_R3 = ''; UR_K3 = '';

    OSH1 = iif(coalesce(N_MTL, 0) < 1, '1', '0');
    OSH12 = iif(STAC_DIAG = '', '1', '0');
    if (VMTL = 1) then
    begin
      -- A stage of services: no standard, no licence, no values of a bed stage.
      OSH32 = '0';
      STAC_DIAG = ''; ACCOMP1 = ''; ACCOMP2 = ''; ACCOMP3 = '';
    end
    else
    begin
      KOD_MES = iif(kod_text similar to '[0-9]{1,9}', cast(kod_text as integer), 0);
      MES_ACC1 = iif(acc_text1 similar to '[0-9]{1,9}', cast(acc_text1 as integer), 0);
      MES_ACC2 = iif(acc_text2 similar to '[0-9]{1,9}', cast(acc_text2 as integer), 0);
      MES_ACC3 = iif(acc_text3 similar to '[0-9]{1,9}', cast(acc_text3 as integer), 0);

      select ERR from PROV_LIC(:CODE_LPU, :TIP_STAC, iif(coalesce(:age, 0) >= 18, 'В', 'Д'), :oms, :STARTD, :FINISH, 2)
        into :OSH32;

      OSH2 = iif(coalesce(stan_obsl, 0) not between 1 and 4, '1', '0');
      OSH3 = iif(coalesce(stan_lecen, 0) not between 1 and 4, '1', '0');
      OSH4 = iif(coalesce(kash_mes, 0) not between 1 and 2, '1', '0');
      OSH5 = iif(res_lechen is not null and res_lechen not between 1 and 6, '1', '0');
      OSH6 = iif(ishod_lece is not null and ishod_lece not between 1 and 7
                 and not (ishod_lece = 8 and coalesce(oms, 0) between 35 and 38), '1', '0');
      OSH7 = iif(coalesce(kuracia, 0) not between 1 and 3, '1', '0');
      OSH8 = iif(coalesce(extren, -1) not in (0, 1), '1', '0');
      OSH10 = iif(coalesce(interrupt, -1) not in (0, 1), '1', '0');
      OSH11 = iif(profile is null, '1', '0');
      OSH13 = iif(intensiv is null, '1', '0');
      OSH14 = iif(interrupt is null, '1', '0');
      OSH15 = iif(res_lechen is null, '1', '0');
      OSH16 = iif(ishod_lece is null, '1', '0');
      OSH17 = iif(coalesce(dokument, -1) not between 0 and 14, '1', '0');
      OSH18 = iif(coalesce(pol, 0) not in (1, 2), '1', '0');
      OSH19 = iif(DR is null or DR = zero_date, '1', '0');
      OSH27 = iif(trim(coalesce(NUMBER, '')) = '' and trim(coalesce(d_nomber, '')) = '', '1', '0');

      -- An accompanying disease counts when its standard, diagnosis and level are all given.
      has1 = iif(MES_ACC1 <> 0 and ACCOMP1 <> '' and coalesce(acc_l1, 0) <> 0, 1, 0);
      has2 = iif(MES_ACC2 <> 0 and ACCOMP2 <> '' and coalesce(acc_l2, 0) <> 0, 1, 0);
      has3 = iif(MES_ACC3 <> 0 and ACCOMP3 <> '' and coalesce(acc_l3, 0) <> 0, 1, 0);
      if (has1 = 1) then select ERR from SP_NOZOLOG_3(:ACCOMP1, :pol) into :OSH22_3;
      if (has2 = 1) then select ERR from SP_NOZOLOG_3(:ACCOMP2, :pol) into :OSH23_3;
      if (has3 = 1) then select ERR from SP_NOZOLOG_3(:ACCOMP3, :pol) into :OSH24_3;
      OSH33 = iif(has3 = 1 and upper(left(trim(coalesce(urov, '')), 1)) in ('Г', 'Р'), '1', '0');

      select KOL, OSH34, OSH35, OSH36, OSH37, OSH38 from SP_KOL_MTL(:REPN, :ID_ILL)
        into :KOL, :OSH34, :OSH35, :OSH36, :OSH37, :OSH38;

      it_code = iif(kod_mes_it similar to '[0-9]{1,9}', cast(kod_mes_it as integer), 0);
      OSH39 = iif(coalesce(intensiv, 0) <> 0 and it_code = 0, '1', '0');
      if (it_code <> 0) then
      begin
        select SROK from SP_PROV_MES_IT(:it_code, :FINISH) into :it_srok;
        OSH40 = iif(it_srok is not null and coalesce(intensiv, 0) > it_srok, '1', '0');
      end

      ERR1 = iif(trim(coalesce(num_karta, '')) = '' or trim(num_karta) starting with '-', 1, 0);
      select ERR2, ERR3, ERR4, ERR5 from OTPUSK_VALID(:ID_ILL, :N_MTL, :STARTD, :FINISH)
        into :ERR2, :ERR3, :ERR4, :ERR5;
      select ERR from NOZOLOG_BUD_1(:STAC_DIAG) into :ERR7;
      select ERR from NOZOLOG_BUD_2(:STAC_DIAG) into :ERR8;
      select ERR from NOZOLOG_BUD_3(:STAC_DIAG, :age) into :ERR9;
      CROSS_OTP = coalesce((select sum(x.ERR) from CROSS_OTPUSK(:ID_ILL, :N_MTL) x), 0);

      if (KOD_MES <> 0) then
        select NOZOLOG, VOZ, UR_G, UR_R, UR_K
          from SP_PROVERKI_MES_B(:KOD_MES, :STAC_DIAG, :age, :FINISH, :CODE_LPU, :TIP_STAC, :profile)
          into :NOZOLOG, :VOZ, :UR_G, :UR_R, :UR_K;
      if (MES_ACC1 <> 0) then
        select NOZOLOG, VOZ, UR_G, UR_R, UR_K
          from SP_PROVERKI_MES_B(:MES_ACC1, :ACCOMP1, :age, :FINISH, :CODE_LPU, :TIP_STAC, :profile)
          into :NOZOLOG1, :VOZ1, :UR_G1, :UR_R1, :UR_K1;
      if (MES_ACC2 <> 0) then
        select NOZOLOG, VOZ, UR_G, UR_R, UR_K
          from SP_PROVERKI_MES_B(:MES_ACC2, :ACCOMP2, :age, :FINISH, :CODE_LPU, :TIP_STAC, :profile)
          into :NOZOLOG2, :VOZ2, :UR_G2, :UR_R2, :UR_K2;
      if (MES_ACC3 <> 0) then
        select NOZOLOG, VOZ, UR_G, UR_R, UR_K
          from SP_PROVERKI_MES_B(:MES_ACC3, :ACCOMP3, :age, :FINISH, :CODE_LPU, :TIP_STAC, :profile)
          into :NOZOLOG3, :VOZ3, :UR_G3, :UR_R3, :UR_K3;
      SROK = (select first 1 x.SROK from MES x
              where x.KOD = cast(:KOD_MES as varchar(16)) and x.DATEFROM <= :FINISH
                and (x.DATETO >= :FINISH or x.DATETO is null)
              order by x.DATEFROM desc);
    end
    suspend;
  end
end^

set term ; ^
