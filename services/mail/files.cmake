# files of services/mail/: mail through the program's SMTP settings, in the
# library decldesk_mail that the program opens at the first mail
# (mailservice.h); the services library holds only the service that opens it.
find_package(Qt6 6.4 REQUIRED COMPONENTS Network)
list(APPEND SERVICES_SOURCES
  mail/mailservice.h mail/mailservice.cpp)
set(MAIL_SOURCES
  mail/smtpclient.h mail/smtpclient.cpp
  mail/mimemessage.h mail/mimemessage.cpp
  mail/sendmail.h mail/sendmail.cpp)
list(APPEND SERVICES_TEST_LIBS decldesk_mail)
list(APPEND SERVICES_TESTS
  tests/mail_test.cpp)
