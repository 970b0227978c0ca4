// The store and contact fields of the profile completion view and the
// store-profile dialog.
import { ChoiceSelect } from './fields';
import { BUSINESS_TYPE_OPTIONS, COUNTRY_OPTIONS } from './options';

export interface ProfileStart {
  business: string;
  name: string;
  email: string;
  emailLabel: string;
  phone: string;
  country: string;
  businessType: string;
  line1: string;
  line2: string;
  countryLabel: string;
  businessTypeLabel: string;
}

export function ProfileFields({ start }: { start: ProfileStart }) {
  return (
    <>
      <label>
        Business / institute name *
        <input name="business" type="text" required maxLength={150} defaultValue={start.business} autoFocus placeholder="e.g. Quarno Central Depot / Retail Store" />
      </label>
      <label>
        Full name *
        <input name="name" type="text" required maxLength={150} defaultValue={start.name} placeholder="Your full name" />
      </label>
      <label>
        {start.emailLabel}
        <input name="email" type="email" className="input-disabled" readOnly disabled value={start.email} />
      </label>
      <div className="signin-row">
        <label>
          Contact number *
          <input name="phone" type="tel" required maxLength={40} defaultValue={start.phone} placeholder="e.g. +94 77 123 4567" />
        </label>
        <label>
          {start.countryLabel}
          <ChoiceSelect name="country" options={COUNTRY_OPTIONS} defaultValue={start.country} />
        </label>
      </div>
      <label>
        {start.businessTypeLabel}
        <ChoiceSelect name="business_type" options={BUSINESS_TYPE_OPTIONS} defaultValue={start.businessType} />
      </label>
      <label>
        Address line 1 (Street / Building) *
        <input name="address_line1" type="text" required maxLength={200} defaultValue={start.line1} placeholder="e.g. No. 45, Main Street" />
      </label>
      <label>
        Address line 2 (City / Postal code)
        <input name="address_line2" type="text" maxLength={200} defaultValue={start.line2} placeholder="e.g. Colombo 03, 00300" />
      </label>
    </>
  );
}
