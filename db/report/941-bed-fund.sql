-- The bed fund: the cost of a patient's day on a bed by bed profile, type of stay, age group
-- ('В' adults, 'Д' children), level of care and kind of hospital, valid from DATEFROM to
-- DATETO (open when null). Per kind of hospital three levels: KL_ clinical, GOR_ city, RA_
-- district; no suffix rural hospitals, G city hospitals, H hospitals of the kind госпиталь;
-- I the same for patients from other territories; _B the budget variant of each.

create table KOIKI (
  ID          integer not null primary key,
  TIP_KOIKI   integer not null,
  TIP_STAC    integer not null,
  VOZR        char(1) not null,
  INOGOR      char(1),
  KL_YR       numeric(15,2),
  GOR_YR      numeric(15,2),
  RA_YR       numeric(15,2),
  KL_YRG      numeric(15,2),
  GOR_YRG     numeric(15,2),
  RA_YRG      numeric(15,2),
  KL_YRH      numeric(15,2),
  GOR_YRH     numeric(15,2),
  RA_YRH      numeric(15,2),
  KL_YRI      numeric(15,2),
  GOR_YRI     numeric(15,2),
  RA_YRI      numeric(15,2),
  KL_YRGI     numeric(15,2),
  GOR_YRGI    numeric(15,2),
  RA_YRGI     numeric(15,2),
  KL_YRHI     numeric(15,2),
  GOR_YRHI    numeric(15,2),
  RA_YRHI     numeric(15,2),
  KL_YR_B     numeric(15,2),
  GOR_YR_B    numeric(15,2),
  RA_YR_B     numeric(15,2),
  KL_YRG_B    numeric(15,2),
  GOR_YRG_B   numeric(15,2),
  RA_YRG_B    numeric(15,2),
  KL_YRH_B    numeric(15,2),
  GOR_YRH_B   numeric(15,2),
  RA_YRH_B    numeric(15,2),
  KL_YRI_B    numeric(15,2),
  GOR_YRI_B   numeric(15,2),
  RA_YRI_B    numeric(15,2),
  KL_YRGI_B   numeric(15,2),
  GOR_YRGI_B  numeric(15,2),
  RA_YRGI_B   numeric(15,2),
  KL_YRHI_B   numeric(15,2),
  GOR_YRHI_B  numeric(15,2),
  RA_YRHI_B   numeric(15,2),
  DATEFROM    date not null,
  DATETO      date
);
create index KOIKI_KEY on KOIKI (TIP_KOIKI, TIP_STAC, VOZR, DATEFROM);
create sequence GEN_KOIKI_ID;

set term ^ ;

create trigger KOIKI_BI for KOIKI active before insert position 0 as
begin
  if (new.ID is null) then new.ID = next value for GEN_KOIKI_ID;
end^

-- Stores the costs of one kind of hospital (the parameters of the other kinds are null) in
-- the row of the profile, type of stay, age group and period: the row is made when missing,
-- else only the columns given a value change, so the three cost files of one load fill one
-- row together.
create procedure KOIKI_IU (
  P_TIP_KOIKI integer, P_TIP_STAC integer, P_VOZR char(1),
  P_KL_YR numeric(15,2), P_GOR_YR numeric(15,2), P_RA_YR numeric(15,2),
  P_KL_YRG numeric(15,2), P_GOR_YRG numeric(15,2), P_RA_YRG numeric(15,2),
  P_KL_YRH numeric(15,2), P_GOR_YRH numeric(15,2), P_RA_YRH numeric(15,2),
  P_KL_YR_B numeric(15,2), P_GOR_YR_B numeric(15,2), P_RA_YR_B numeric(15,2),
  P_KL_YRG_B numeric(15,2), P_GOR_YRG_B numeric(15,2), P_RA_YRG_B numeric(15,2),
  P_KL_YRH_B numeric(15,2), P_GOR_YRH_B numeric(15,2), P_RA_YRH_B numeric(15,2),
  P_DATEFROM date, P_DATETO date)
as
declare variable id integer;
begin
  select first 1 ID from KOIKI
    where TIP_KOIKI = :P_TIP_KOIKI and TIP_STAC = :P_TIP_STAC and VOZR = :P_VOZR
      and DATEFROM = :P_DATEFROM and DATETO is not distinct from :P_DATETO
    into :id;
  if (id is null) then
    insert into KOIKI (TIP_KOIKI, TIP_STAC, VOZR, INOGOR,
                       KL_YR, GOR_YR, RA_YR, KL_YRG, GOR_YRG, RA_YRG, KL_YRH, GOR_YRH, RA_YRH,
                       KL_YR_B, GOR_YR_B, RA_YR_B, KL_YRG_B, GOR_YRG_B, RA_YRG_B,
                       KL_YRH_B, GOR_YRH_B, RA_YRH_B, DATEFROM, DATETO)
      values (:P_TIP_KOIKI, :P_TIP_STAC, :P_VOZR, '0',
              :P_KL_YR, :P_GOR_YR, :P_RA_YR, :P_KL_YRG, :P_GOR_YRG, :P_RA_YRG,
              :P_KL_YRH, :P_GOR_YRH, :P_RA_YRH,
              :P_KL_YR_B, :P_GOR_YR_B, :P_RA_YR_B, :P_KL_YRG_B, :P_GOR_YRG_B, :P_RA_YRG_B,
              :P_KL_YRH_B, :P_GOR_YRH_B, :P_RA_YRH_B, :P_DATEFROM, :P_DATETO);
  else
    update KOIKI set
      KL_YR = coalesce(:P_KL_YR, KL_YR), GOR_YR = coalesce(:P_GOR_YR, GOR_YR), RA_YR = coalesce(:P_RA_YR, RA_YR),
      KL_YRG = coalesce(:P_KL_YRG, KL_YRG), GOR_YRG = coalesce(:P_GOR_YRG, GOR_YRG),
      RA_YRG = coalesce(:P_RA_YRG, RA_YRG),
      KL_YRH = coalesce(:P_KL_YRH, KL_YRH), GOR_YRH = coalesce(:P_GOR_YRH, GOR_YRH),
      RA_YRH = coalesce(:P_RA_YRH, RA_YRH),
      KL_YR_B = coalesce(:P_KL_YR_B, KL_YR_B), GOR_YR_B = coalesce(:P_GOR_YR_B, GOR_YR_B),
      RA_YR_B = coalesce(:P_RA_YR_B, RA_YR_B),
      KL_YRG_B = coalesce(:P_KL_YRG_B, KL_YRG_B), GOR_YRG_B = coalesce(:P_GOR_YRG_B, GOR_YRG_B),
      RA_YRG_B = coalesce(:P_RA_YRG_B, RA_YRG_B),
      KL_YRH_B = coalesce(:P_KL_YRH_B, KL_YRH_B), GOR_YRH_B = coalesce(:P_GOR_YRH_B, GOR_YRH_B),
      RA_YRH_B = coalesce(:P_RA_YRH_B, RA_YRH_B)
    where ID = :id;
end^

-- Brings the bed-day prices the stage viewers read (KOIKI14: R_ district level of a city
-- hospital, S_ district level of a rural one, G_ city level, K_ clinical level, _G columns
-- for hospitals of the kind госпиталь) up to date with the bed costs loaded for the period
-- starting PDB: the open prices are closed the day before, prices already given for that
-- start are replaced.
create procedure FILL_KOIKI (PDB date, PDE date)
as
begin
  if (PDB is null) then exit;
  delete from KOIKI14 where DATEFROM = :PDB;
  update KOIKI14 set DATETO = dateadd(-1 day to :PDB)
    where DATEFROM < :PDB and (DATETO is null or DATETO >= :PDB);
  insert into KOIKI14 (TIP_KOIKI, VOZR, TS, DATEFROM, DATETO, R_UR, S_UR, G_UR, K_UR, R_UR_G, G_UR_G, K_UR_G)
    select TIP_KOIKI, VOZR, TIP_STAC, DATEFROM, DATETO, RA_YRG, RA_YR, GOR_YRG, KL_YRG, RA_YRH, GOR_YRH, KL_YRH
    from KOIKI
    where DATEFROM = :PDB and DATETO is not distinct from :PDE;
end^

-- The money of the split months of plan row PLAN_IDX: a level of a month whose bed days are
-- split between adults and children costs the adults' days at the adults' day cost and the
-- children's at the children's, the costs taken from KOIKI for the row's profile and type of
-- stay on the first day of the month (budget plans: the _B costs). The kind of hospital picks
-- the cost columns (госпиталь H, rural no suffix, else city G); level Р is the district
-- level, Г the city level, К the clinical level and С the district level of rural hospitals.
-- A level left without a split, or whose adults' or children's cost is not in the book,
-- keeps its money.
create or alter procedure UPDATE_SUM_MONTH (PLAN_IDX integer)
as
declare variable prf integer;
declare variable ts integer;
declare variable budget smallint;
declare variable yr integer;
declare variable kind varchar(1);
declare variable mid integer;
declare variable mon integer;
declare variable day1 date;
declare variable v_ry integer;
declare variable d_ry integer;
declare variable v_gy integer;
declare variable d_gy integer;
declare variable v_ky integer;
declare variable d_ky integer;
declare variable v_sy integer;
declare variable d_sy integer;
declare variable ar numeric(15,2);
declare variable ag numeric(15,2);
declare variable ak numeric(15,2);
declare variable as_ numeric(15,2);
declare variable cr numeric(15,2);
declare variable cg numeric(15,2);
declare variable ck numeric(15,2);
declare variable cs numeric(15,2);
begin
  select p.PROFILE, p.TS, iif(p.OPLAT = 2, 1, 0), p.YEARS,
         iif(coalesce(l.GOSP_LPU, 0) = 1, 'H', iif(coalesce(l.LPU_SELO, 0) = 1, 'S', 'G'))
    from PLANINDEX p left join LPU l on l.ID = p.LPU
    where p.ID = :PLAN_IDX
    into :prf, :ts, :budget, :yr, :kind;
  if (prf is null or yr is null) then exit;
  for select m.ID, m.N_MONTH, d.V_RY, d.D_RY, d.V_GY, d.D_GY, d.V_KY, d.D_KY, d.V_SY, d.D_SY
        from PLAN2MONTH m join PLAN_DIV d on d.PLAN2MONTH_ID = m.ID
        where m.PLAN_IDX = :PLAN_IDX
        into :mid, :mon, :v_ry, :d_ry, :v_gy, :d_gy, :v_ky, :d_ky, :v_sy, :d_sy do
  begin
    day1 = cast(yr || '-' || mon || '-01' as date);
    ar = null; ag = null; ak = null; as_ = null;
    cr = null; cg = null; ck = null; cs = null;
    -- Costs per age group: R, G, K by the hospital's kind, S from the rural columns.
    select first 1
           decode(:kind, 'H', iif(:budget = 1, RA_YRH_B, RA_YRH), 'S', iif(:budget = 1, RA_YR_B, RA_YR),
                  iif(:budget = 1, RA_YRG_B, RA_YRG)),
           decode(:kind, 'H', iif(:budget = 1, GOR_YRH_B, GOR_YRH), 'S', iif(:budget = 1, GOR_YR_B, GOR_YR),
                  iif(:budget = 1, GOR_YRG_B, GOR_YRG)),
           decode(:kind, 'H', iif(:budget = 1, KL_YRH_B, KL_YRH), 'S', iif(:budget = 1, KL_YR_B, KL_YR),
                  iif(:budget = 1, KL_YRG_B, KL_YRG)),
           iif(:budget = 1, RA_YR_B, RA_YR)
      from KOIKI
      where TIP_KOIKI = :prf and TIP_STAC = :ts and VOZR = 'В'
        and DATEFROM <= :day1 and (DATETO >= :day1 or DATETO is null)
      order by DATEFROM desc
      into :ar, :ag, :ak, :as_;
    select first 1
           decode(:kind, 'H', iif(:budget = 1, RA_YRH_B, RA_YRH), 'S', iif(:budget = 1, RA_YR_B, RA_YR),
                  iif(:budget = 1, RA_YRG_B, RA_YRG)),
           decode(:kind, 'H', iif(:budget = 1, GOR_YRH_B, GOR_YRH), 'S', iif(:budget = 1, GOR_YR_B, GOR_YR),
                  iif(:budget = 1, GOR_YRG_B, GOR_YRG)),
           decode(:kind, 'H', iif(:budget = 1, KL_YRH_B, KL_YRH), 'S', iif(:budget = 1, KL_YR_B, KL_YR),
                  iif(:budget = 1, KL_YRG_B, KL_YRG)),
           iif(:budget = 1, RA_YR_B, RA_YR)
      from KOIKI
      where TIP_KOIKI = :prf and TIP_STAC = :ts and VOZR = 'Д'
        and DATEFROM <= :day1 and (DATETO >= :day1 or DATETO is null)
      order by DATEFROM desc
      into :cr, :cg, :ck, :cs;
    if (v_ry is not null and d_ry is not null and ar is not null and cr is not null) then
      update PLAN2MONTH set SUM_R = :v_ry * :ar + :d_ry * :cr where ID = :mid;
    if (v_gy is not null and d_gy is not null and ag is not null and cg is not null) then
      update PLAN2MONTH set SUM_G = :v_gy * :ag + :d_gy * :cg where ID = :mid;
    if (v_ky is not null and d_ky is not null and ak is not null and ck is not null) then
      update PLAN2MONTH set SUM_K = :v_ky * :ak + :d_ky * :ck where ID = :mid;
    if (v_sy is not null and d_sy is not null and as_ is not null and cs is not null) then
      update PLAN2MONTH set SUM_S = :v_sy * :as_ + :d_sy * :cs where ID = :mid;
  end
end^

set term ; ^
