-- Preparation of a report taken in from dBase tables for its XML registers: the federal codes
-- that the registers carry and the dBase load does not write are filled from the report's own
-- codes, where they are still empty.
--   stays (MTL):     RSLT from RES_LECHEN and ISHOD from ISHOD_LECE (RESULT_FED, ISHOD_FED, valid
--                    on the stay's last day), PR_FED from PR_OMS (FED_TO_ZARED), the federal bed
--                    profile PROFIL_BED from the bed type PROFILE (PROFIL_BED) where the bed
--                    types' book gave none, TELEMED 0;
--   cases (STACION): RSLT from SRES_LECHEN and ISHOD from SISHOD_LECE (valid on the discharge
--                    day), PR_FED of the case's last stay.

set term ^ ;

create or alter procedure SP_CONV_DBFTOXML (REPN integer)
as
begin
  update mtl m set
    m.rslt = coalesce(m.rslt, (select first 1 r.idrmp from result_fed r
                               where r.old_result = m.res_lechen
                                 and (r.datebeg is null or r.datebeg <= m.finish)
                                 and (r.dateend is null or r.dateend >= m.finish)
                               order by r.idrmp)),
    m.ishod = coalesce(m.ishod, (select first 1 i.idiz from ishod_fed i
                                 where i.old_id = m.ishod_lece
                                   and (i.datebeg is null or i.datebeg <= m.finish)
                                   and (i.dateend is null or i.dateend >= m.finish)
                                 order by i.idiz)),
    m.pr_fed = coalesce(m.pr_fed, (select first 1 f.kod_new from fed_to_zared f
                                   where f.kod_old = m.pr_oms order by f.kod_new)),
    m.profil_bed = coalesce(nullif(m.profil_bed, 0), (select first 1 b.bed_id from profil_bed b
                                                      where b.old_bed = m.profile order by b.bed_id),
                            m.profil_bed),
    m.telemed = coalesce(m.telemed, 0)
  where m.repn = :repn;

  update stacion s set
    s.rslt = coalesce(s.rslt, (select first 1 r.idrmp from result_fed r
                               where r.old_result = s.sres_lechen
                                 and (r.datebeg is null or r.datebeg <= cast(s.out_stac as date))
                                 and (r.dateend is null or r.dateend >= cast(s.out_stac as date))
                               order by r.idrmp)),
    s.ishod = coalesce(s.ishod, (select first 1 i.idiz from ishod_fed i
                                 where i.old_id = s.sishod_lece
                                   and (i.datebeg is null or i.datebeg <= cast(s.out_stac as date))
                                   and (i.dateend is null or i.dateend >= cast(s.out_stac as date))
                                 order by i.idiz)),
    s.pr_fed = coalesce(s.pr_fed, (select first 1 m.pr_fed from mtl m
                                   where m.id_ill = s.id_ill order by m.nom_mtl desc))
  where s.repn = :repn;
end^

set term ; ^
