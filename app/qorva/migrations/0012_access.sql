-- The last active super-administrator stays one, and the one-time codes of the login cookie.
--
-- An installation with accounts always keeps an active super-administrator: whatever writes the
-- users table (the users page, the profile, the API, a package, a task), a statement that would
-- leave none, by a change of type, a deactivation or a deletion, is refused. Only emptying the
-- table altogether is let through: an installation without accounts starts anew. The check runs
-- once the statement is done, under a lock, so two writes at once cannot each leave the other
-- as the last one, at any isolation level. The refusal has a state of our own ('QV001'): pages
-- show its message as is.

create function users_keep_superadmin() returns trigger
language plpgsql as $$
begin
    if not exists (select 1 from old_rows where type = 'superadmin' and active is true) then
        return null;
    end if;
    perform pg_advisory_xact_lock(hashtext('qorva.superadmins'));
    -- Under repeatable read or serializable the statement's snapshot may be older than the lock:
    -- it would still count a super-administrator that a write committed meanwhile demoted.
    -- Locking the ones it counts has the database refuse that as a conflict, to run again.
    if current_setting('transaction_isolation') <> 'read committed' then
        perform 1 from users where type = 'superadmin' and active is true for share;
    end if;
    if exists (select 1 from users)
        and not exists (select 1 from users where type = 'superadmin' and active is true)
    then
        raise exception using
            errcode = 'QV001',
            message = 'Esta conta é o último super administrador ativo: ela não pode mudar de tipo, '
                'ser desativada nem excluída. Dê antes o tipo superadmin a outra conta ativa.';
    end if;
    return null;
end;
$$;

create trigger users_keep_superadmin_update
    after update on users referencing old table as old_rows
    for each statement execute function users_keep_superadmin();
create trigger users_keep_superadmin_delete
    after delete on users referencing old table as old_rows
    for each statement execute function users_keep_superadmin();

-- A login or logout leaves its cookie here for the browser's post, under the digest of a
-- one-time code: every server on the same database takes it, once, within its minute. The
-- token is kept enciphered with a key drawn from the code, which only the browser holds, and
-- the code is bound to the digest of the browser's own cookie that asked for it.
create table users_login_handoffs (
    code_digest varchar primary key,
    browser_digest varchar not null,
    sealed bytea not null,
    expires_at timestamptz not null
);
create index users_login_handoffs_expiry on users_login_handoffs (expires_at);
