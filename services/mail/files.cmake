# files of services/mail/: mail through the program's SMTP settings
find_package(Qt6 6.4 REQUIRED COMPONENTS Network)
list(APPEND SERVICES_SOURCES
  mail/smtpclient.h mail/smtpclient.cpp
  mail/mimemessage.h mail/mimemessage.cpp
  mail/sendmail.h mail/sendmail.cpp)
list(APPEND SERVICES_LIBS Qt6::Network)
list(APPEND SERVICES_TESTS
  tests/mail_test.cpp)
