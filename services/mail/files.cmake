# files of services/mail/
