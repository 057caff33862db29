-- The widget parameters stored as text, read as a JSON object: the object, or an empty one when
-- the text is missing, no JSON, or JSON of another kind. One broken row then reads as a widget
-- without parameters instead of stopping the query that lists its dashboard.
-- Servers from 16 on test the text without an error; older ones catch the failed cast.
do $body$
begin
    if current_setting('server_version_num')::integer >= 160000 then
        execute $sql$
            create or replace function qorva_json_object(text) returns jsonb
            language sql immutable parallel safe as $f$
                select coalesce(case when pg_input_is_valid(coalesce($1, ''), 'jsonb') then
                           case when jsonb_typeof($1::jsonb) = 'object' then $1::jsonb end
                       end, '{}'::jsonb)
            $f$
        $sql$;
    else
        execute $sql$
            create or replace function qorva_json_object(text) returns jsonb
            language plpgsql immutable parallel safe as $f$
            declare
                parsed jsonb;
            begin
                parsed := $1::jsonb;
                return case when jsonb_typeof(parsed) = 'object' then parsed else '{}'::jsonb end;
            exception when invalid_text_representation then
                return '{}'::jsonb;
            end
            $f$
        $sql$;
    end if;
end
$body$;
